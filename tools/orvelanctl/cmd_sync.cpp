#include "commands.h"

int RunSyncCommand(const QStringList&) {
    PrintErr(QStringLiteral("orvelanctl: 'sync' is not available in this build"));
    return 2;
}
