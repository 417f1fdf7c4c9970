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
    case sRemoteDirRefused:
        return QStringLiteral("Neispravan udaljeni direktorij \"%s\": ne smije počinjati znakom \"-\"");
    case sStillRunning:
        return QStringLiteral("RSync se još izvršava. Zaustaviti?");
    case sConnecting:
        return QStringLiteral("Spajanje...");
    case sUpdateFailed:
        return QStringLiteral("Ažuriranje nije uspjelo");
    case sExitCodeKnown:
        return QStringLiteral("RSync je završio s greškom %s: %s");
    case sExitCodeOther:
        return QStringLiteral("RSync je završio s greškom %s");
    case sExitSignal:
        return QStringLiteral("RSync je prekinut signalom %s");
    // rsync's documented exit codes.
    case sExitMeaning + 1:
        return QStringLiteral("neispravna sintaksa ili upotreba parametara");
    case sExitMeaning + 2:
        return QStringLiteral("nekompatibilni protokoli");
    case sExitMeaning + 3:
        return QStringLiteral("greška pri odabiru ulaznih ili izlaznih datoteka ili direktorija");
    case sExitMeaning + 4:
        return QStringLiteral("zatražena radnja nije podržana");
    case sExitMeaning + 5:
        return QStringLiteral("greška pri pokretanju komunikacije s poslužiteljem");
    case sExitMeaning + 6:
        return QStringLiteral("poslužitelj ne može pisati u svoj dnevnik");
    case sExitMeaning + 10:
        return QStringLiteral("greška u mrežnoj komunikaciji");
    case sExitMeaning + 11:
        return QStringLiteral("greška pri čitanju ili pisanju datoteke");
    case sExitMeaning + 12:
        return QStringLiteral("greška u toku podataka protokola");
    case sExitMeaning + 13:
        return QStringLiteral("greška u dijagnostici programa");
    case sExitMeaning + 14:
        return QStringLiteral("greška u komunikaciji među procesima");
    case sExitMeaning + 20:
        return QStringLiteral("primljen je signal SIGUSR1 ili SIGINT");
    case sExitMeaning + 21:
        return QStringLiteral("greška pri čekanju na završetak procesa");
    case sExitMeaning + 22:
        return QStringLiteral("nema dovoljno memorije");
    case sExitMeaning + 23:
        return QStringLiteral("djelomičan prijenos zbog greške");
    case sExitMeaning + 24:
        return QStringLiteral("djelomičan prijenos jer su neke datoteke na poslužitelju nestale");
    case sExitMeaning + 25:
        return QStringLiteral("ograničenje --max-delete zaustavilo je brisanje");
    case sExitMeaning + 30:
        return QStringLiteral("isteklo je vrijeme pri slanju ili primanju podataka");
    case sExitMeaning + 35:
        return QStringLiteral("isteklo je vrijeme čekanja na vezu s poslužiteljem");
    default:
        return QString();
    }
}

namespace {
QString Fill(QString text, const QString& first, const QString& second = QString()) {
    const qsizetype at = text.indexOf(QLatin1String("%s"));
    if (at < 0)
        return text;
    text.replace(at, 2, first);
    const qsizetype next = text.indexOf(QLatin1String("%s"), at + first.size());
    if (next >= 0)
        text.replace(next, 2, second);
    return text;
}
} // namespace

QString ExitText(std::uint32_t exitCode, int signal) {
    if (signal > 0)
        return Fill(LoadStr(sExitSignal), QString::number(signal));
    const QString number = QString::number(exitCode);
    if (exitCode < 100) {
        const QString meaning = LoadStr(sExitMeaning + static_cast<int>(exitCode));
        if (!meaning.isEmpty())
            return Fill(LoadStr(sExitCodeKnown), number, meaning);
    }
    return Fill(LoadStr(sExitCodeOther), number);
}

QString Caption() {
    return QStringLiteral("Ažuriranje aplikacije");
}

} // namespace ConsoleStrings
