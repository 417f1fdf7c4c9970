/*
 * Turns message ids into Croatian text for the rsync console and builds the exit report from them.
 * LoadStr gives a pattern whose "%s" places are filled by Format, not by QString::arg, and gives
 * an empty string for an id it does not know. ExitText relies on that empty string: a signal or
 * exit code is first looked up as a meaning, and the report falls back to the bare number when the
 * lookup finds none. Caption is the fixed title of the update.
 */
#include "ConsoleStrings.h"

namespace ConsoleStrings {

// Each pattern takes up to two "%s", filled in order by Format; a pattern with none, such as
// sConnecting, is shown as it stands.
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
    case sConnectionRefused:
        return QStringLiteral("Server \"%s\" odbija vezu: usluga za ažuriranje na njemu nije pokrenuta");
    case sServerBusy:
        return QStringLiteral("Server je zauzet: dosegnut je najveći broj istodobnih veza (%s)");
    case sLocalNoPermission:
        return QStringLiteral("Nemate pravo pisanja u lokalni direktorij \"%s\"");
    case sDiskFull:
        return QStringLiteral("Nema više mjesta na disku za lokalni direktorij \"%s\"");
    case sRsyncMissing:
        return QStringLiteral("Program \"%s\" nije pronađen, pa ažuriranje ne može početi");
    case sRsyncCannotStart:
        return QStringLiteral("Program \"%s\" ne može se pokrenuti (%s), pa ažuriranje ne može početi");
    case sLinesLeftOut:
        return QStringLiteral("… izostavljeno redaka: %s …");
    case sServerBusyRetry:
        return QStringLiteral("Server je zauzet — novi pokušaj za %s s");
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
    case sAdviceServerUnknown:
        return QStringLiteral("Provjerite naziv servera u postavkama rsynca ili javite administratoru.");
    case sAdviceServerTimeout:
        return QStringLiteral(
            "Provjerite mrežnu vezu i pokušajte ponovno; ako ne uspije, javite administratoru.");
    case sAdviceModuleUnknown:
        return QStringLiteral("Javite administratoru da provjeri naziv modula u postavkama rsynca.");
    case sAdviceAuthFailed:
        return QStringLiteral("Javite administratoru da provjeri korisničko ime i lozinku za rsync.");
    case sAdviceRemoteDirMissing:
        return QStringLiteral("Javite administratoru: aplikacija nije objavljena na serveru.");
    case sAdviceConnectionRefused:
        return QStringLiteral("Javite administratoru da pokrene uslugu rsync na serveru.");
    case sAdviceServerBusy:
        return QStringLiteral(
            "Pokušajte ponovno za nekoliko minuta; ako se ponavlja, javite administratoru.");
    case sAdviceLocalNoPermission:
        return QStringLiteral("Zatražite od administratora pravo pisanja u taj direktorij.");
    case sAdviceDiskFull:
        return QStringLiteral("Oslobodite prostor na disku (ili javite administratoru) i pokušajte ponovno.");
    case sAdviceRsyncMissing:
        return QStringLiteral("Javite administratoru da instalira rsync.");
    case sAdviceExitCode:
        return QStringLiteral("Pokušajte ponovno; ako se greška ponovi, javite administratoru ovu poruku.");
    // The empty string is the "no text" answer that ExitText tests with isEmpty, so every id
    // without a case, including exit codes like 7 or 15, ends here.
    default:
        return QString();
    }
}

// Fills the first "%s" with first, the second with second, and any later one with nothing. For
// example, "RSync je završio s greškom %s: %s" with "23" and a meaning gives "RSync je završio s
// greškom 23: " followed by that meaning. Inserted text is never scanned again, so a "%s" inside
// first stays as it is.
QString Format(const QString& pattern, const QString& first, const QString& second) {
    QString out;
    int used = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        // The bound check lets a "%" at the very end, or one followed by anything but "s", be
        // copied unchanged.
        if (pattern[i] == QLatin1Char('%') && i + 1 < pattern.size() && pattern[i + 1] == QLatin1Char('s')) {
            out += used == 0 ? first : used == 1 ? second : QString();
            ++used;
            // Skips the "s" so the placeholder's two characters leave nothing in the output.
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

QString ExitText(std::uint32_t exitCode, int signal) {
    // A signal takes precedence over the exit code, which is then ignored; zero or a negative
    // value means no signal.
    if (signal > 0)
        return Format(LoadStr(sExitSignal), QString::number(signal));
    const QString number = QString::number(exitCode);
    // Only codes 0 to 99 are looked up, as offsets from sExitMeaning. The cast to int is exact for
    // these codes.
    if (exitCode < 100) {
        // For exitCode 23 this is sExitMeaning + 23, which has a text, so the report reads "RSync
        // je završio s greškom 23: djelomičan prijenos zbog greške". For 7 there is no case, the
        // text is empty, and the report falls through to the bare number.
        const QString meaning = LoadStr(sExitMeaning + static_cast<int>(exitCode));
        if (!meaning.isEmpty())
            return Format(LoadStr(sExitCodeKnown), number, meaning);
    }
    // Reached for codes of 100 and above and for codes with no meaning. sExitCodeOther has one
    // "%s", so only the number is shown.
    return Format(LoadStr(sExitCodeOther), number);
}

// The title of the update, independent of any id.
QString Caption() {
    return QStringLiteral("Ažuriranje aplikacije");
}

} // namespace ConsoleStrings
