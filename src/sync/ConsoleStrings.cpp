#include "ConsoleStrings.h"

namespace ConsoleStrings {

QString LoadStr(int id) {
    switch (id) {
    case sServerUnknown:
        return QStringLiteral("Server \"%s\" ne postoji");
    case sServerTimeout:
        return QStringLiteral("Server \"%s\" se ne javlja u zadanom vremenu");
    case sModuleUnknown:
        return QStringLiteral("Modul \"%s\" ne postoji");
    case sAuthFailed:
        return QStringLiteral("Nije uspjela prijava na modul \"%s\"");
    case sRemoteDirMissing:
        return QStringLiteral("Ne postoji udaljeni direktorij \"%s\" u modulu \"%s\"");
    case sStillRunning:
        return QStringLiteral("RSync se još izvršava. Zaustaviti?");
    case sConnecting:
        return QStringLiteral("Spajanje...");
    case sUpdateFailed:
        return QStringLiteral("Ažuriranje nije uspjelo");
    default:
        return QString();
    }
}

QString Caption() {
    return QStringLiteral("Ažuriranje aplikacije");
}

} // namespace ConsoleStrings
