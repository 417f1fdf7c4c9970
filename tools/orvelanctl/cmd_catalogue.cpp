#include "commands.h"

int RunCatalogueCommand(const QStringList&) {
    PrintErr(QStringLiteral("orvelanctl: 'catalogue' is not available in this build"));
    return 2;
}
