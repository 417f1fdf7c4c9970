#include "commands.h"

int RunSettingsCommand(const QStringList&) {
    PrintErr(QStringLiteral("orvelanctl: 'settings' is not available in this build"));
    return 2;
}
