// What the user's launcher knows of each local copy, and how the navigation bar shows it.

#include "AppLaunch.h"
#include "LocalCopyMarks.h"
#include "LocalCopyState.h"
#include "NavBar.h"
#include "ShellFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Outcome = TLocalCopyRecord::Outcome;
using Condition = TLocalCopyCondition;

class LocalCopies : public ::testing::Test {
protected:
    TestDir Dir;
};

// Restores the current folder, against which the catalogue's file names resolve.
class CurrentFolder {
public:
    // Only the current folder is restored, because the catalogue's file names in the next tests
    // resolve against it.
    explicit CurrentFolder(const QString& folder) : FOld(QDir::currentPath()) { QDir::setCurrent(folder); }
    ~CurrentFolder() { QDir::setCurrent(FOld); }

private:
    QString FOld;
};

} // namespace

// With no recorded update, only whether the copy is installed decides. A success later deleted by
// hand counts as NotInstalled. A failure or a cut counts while its mark exists or when no mark was
// recorded, and once the named mark file is gone the copy counts as Current again.
TEST_F(LocalCopies, TheMarkOfAnUnfinishedTransferDecidesWhetherAFailureOrACutStillCounts) {
    const QString mark = Dir.Write("config/incomplete/0123", "x");
    // gone is never written, so it names a mark file that does not exist.
    const QString gone = Dir.File("config/incomplete/4567");
    struct Case {
        const char* What;
        Outcome Last;
        QString Mark;
        bool Installed;
        Condition Expected;
    };
    const Case cases[] = {
        {"never updated here, not installed", Outcome::None, {}, false, Condition::NotInstalled},
        {"never updated here, but there", Outcome::None, {}, true, Condition::Current},
        {"updated, then deleted by hand", Outcome::Succeeded, {}, false, Condition::NotInstalled},
        {"transfer failed", Outcome::Failed, mark, true, Condition::Failed},
        {"failed before any transfer", Outcome::Failed, {}, false, Condition::Failed},
        {"failed, since finished by another sync", Outcome::Failed, gone, true, Condition::Current},
        {"cut off on the first update", Outcome::Interrupted, mark, false, Condition::Interrupted},
        {"cut off, since finished by another sync", Outcome::Interrupted, gone, true, Condition::Current},
    };
    for (const Case& c : cases) {
        TLocalCopyRecord record;
        record.LastOutcome = c.Last;
        record.MarkFile = c.Mark;
        EXPECT_EQ(LocalCopyCondition(record, c.Installed), c.Expected) << c.What;
    }
}

TEST_F(LocalCopies, RecordsLiveBesideTheUserSettingsAndSurviveTheRun) {
    // FileBeside puts lokalne_kopije.json in the folder of the given settings file.
    const QString file = TLocalCopyStates::FileBeside(Dir.File("config/postavke_lokalno.xml"));
    EXPECT_EQ(file, Dir.File("config/lokalne_kopije.json"));
    const QDateTime when(QDate(2026, 12, 14), QTime(7, 58), Qt::UTC);
    {
        // Folder names are normalised before they serve as keys. The trailing slash makes the
        // failure land on the Knjiga record, and "x/.." makes the cut count as Blagajna.
        TLocalCopyStates states(file);
        states.RecordSucceeded("/srv/apps/Knjiga", when);
        states.RecordFailed("/srv/apps/Knjiga/", "/m/1"); // the same folder
        states.RecordInterrupted("/srv/apps/x/../Blagajna", "/m/2");
        states.RecordSucceeded("/srv/apps/Kadrovi", when);
        // Forget drops the Kadrovi record, so Find reports None for it later.
        states.Forget("/srv/apps/Kadrovi");
    }
    // A second launcher of the same user writes in between; neither loses the other's records.
    TLocalCopyStates first(file);
    TLocalCopyStates second(file);
    second.RecordSucceeded("/srv/apps/Place", when);
    first.RecordFailed("/srv/apps/Blagajna", "/m/3");

    const TLocalCopyStates read(file);
    const TLocalCopyRecord ledger = read.Find("/srv/apps/Knjiga");
    // A failure after a success keeps the success time and takes the new mark.
    EXPECT_EQ(ledger.LastOutcome, Outcome::Failed);
    EXPECT_EQ(ledger.LastSuccess, when);
    EXPECT_EQ(ledger.MarkFile, "/m/1");
    EXPECT_EQ(read.Find("/srv/apps/Blagajna").LastOutcome, Outcome::Failed);
    EXPECT_EQ(read.Find("/srv/apps/Blagajna").MarkFile, "/m/3");
    EXPECT_EQ(read.Find("/srv/apps/Place").LastOutcome, Outcome::Succeeded);
    EXPECT_EQ(read.Find("/srv/apps/Kadrovi").LastOutcome, Outcome::None);

    // A file that is not the program's own is no knowledge, and the next record replaces it.
    Dir.Write("config/lokalne_kopije.json", "{nije json");
    TLocalCopyStates damaged(file);
    EXPECT_EQ(damaged.Find("/srv/apps/Knjiga").LastOutcome, Outcome::None);
    damaged.RecordSucceeded("/srv/apps/Knjiga", when);
    EXPECT_EQ(TLocalCopyStates(file).Find("/srv/apps/Knjiga").LastOutcome, Outcome::Succeeded);

    // Without a settings file nothing is written anywhere.
    TLocalCopyStates memory(TLocalCopyStates::FileBeside(QString()));
    memory.RecordFailed("/srv/apps/Knjiga", {});
    EXPECT_EQ(memory.Find("/srv/apps/Knjiga").LastOutcome, Outcome::Failed);
    EXPECT_TRUE(memory.File().isEmpty());
}

namespace {

// The catalogue has one company with one group of five applications: four local programs in
// catalogue order and one link last. "Plaće" checks that a non-ASCII name survives.
const QByteArray kFourApplications = "\xEF\xBB\xBF"
                                     R"(<?xml version="1.0" encoding="UTF-8"?>
<postavke>
  <company>
    <firma>Alfa d.o.o.</firma>
    <group>
      <grupa>Financije</grupa>
      <application><name>Knjiga</name><aplikacija>Apps\Ledger\ledger</aplikacija></application>
      <application><name>Blagajna</name><aplikacija>Apps\Cash\cash</aplikacija></application>
      <application><name>Kadrovi</name><aplikacija>Apps\Staff\staff</aplikacija></application>
      <application><name>Plaće</name><aplikacija>Apps\Pay\pay</aplikacija></application>
      <application><name>Portal</name><aplikacija>https://portal.example/</aplikacija></application>
    </group>
  </company>
</postavke>
)";

// The fixture adds ShellFixture to the gtest base, and that supplies the Dir, Services,
// WriteSettings, Start and SavePicture used below.
class LocalCopyMarks : public ::testing::Test, public ShellFixture {};

} // namespace

TEST_F(LocalCopyMarks, TheBarMarksFailedCutAndMissingCopiesAndTheHintsSayWhenTheLastUpdateSucceeded) {
    WriteSettings(true);
    WriteCatalogue(kFourApplications);
    CurrentFolder here(Dir.File("install"));
    // Only Ledger, Cash and Pay are placed on disk, so Staff is missing and Portal is a link.
    for (const char* app : {"Apps/Ledger/ledger", "Apps/Cash/cash", "Apps/Pay/pay"})
        Dir.Write(QStringLiteral("install/") + app, "x");
    // The mark exists, so both the Ledger failure and the Cash cut still count when the window
    // starts.
    const QString mark = Dir.Write("config/Kalmo/Orvelan/incomplete/0123", "x");
    const QDateTime morning(QDate(2026, 12, 11), QTime(8, 5), Qt::LocalTime);
    {
        // The records go into the file beside the user settings before Start, so the bar can show
        // them when it first draws.
        TLocalCopyStates states(TLocalCopyStates::FileBeside(Services.Locations.UserFile));
        states.RecordSucceeded(Dir.File("install/Apps/Ledger"), morning);
        states.RecordFailed(Dir.File("install/Apps/Ledger"), mark);
        states.RecordInterrupted(Dir.File("install/Apps/Cash"), mark);
        states.RecordSucceeded(Dir.File("install/Apps/Pay"), morning);
    }
    Services.OnLogin = LoginAs("Alfa d.o.o.", "ana");
    TfmMain2& w = Start();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

    const TNavBar& bar = *w.MainNavBar();
    // Group 0 must hold all five applications in catalogue order.
    ASSERT_EQ(bar.model()->rowCount(bar.IndexOf({0})), 5);
    const auto icon = [&](int item) {
        return bar.IndexOf({0, item}).data(Qt::DecorationRole).value<QIcon>();
    };
    const auto italic = [&](int item) {
        return bar.IndexOf({0, item}).data(Qt::FontRole).value<QFont>().italic();
    };
    const auto hint = [&](int item) { return bar.IndexOf({0, item}).data(Qt::ToolTipRole).toString(); };
    struct Case {
        const char* Name;
        bool Icon;
        bool Italic;
        QString Hint;
    };
    // Knjiga failed after a success, so it has an icon and a hint with the success time. Blagajna
    // was cut with no success yet. Kadrovi is missing, so it is italic with an icon. Plaće is
    // current and shows only its success time. The link Portal shows its name alone.
    const Case cases[] = {
        {"Knjiga", true, false,
         "Knjiga\nZadnje ažuriranje nije uspjelo.\nZadnje uspješno ažuriranje: 11.12.2026. u 08:05"},
        {"Blagajna", true, false,
         "Blagajna\nZadnje ažuriranje je prekinuto prije kraja; sljedeće ga dovršava.\n"
         "Na ovom računalu još nije uspješno ažurirana."},
        {"Kadrovi", true, true,
         "Kadrovi\nNije instalirana na ovom računalu: preuzima se sa servera pri pokretanju."},
        {"Plaće", false, false, "Plaće\nZadnje uspješno ažuriranje: 11.12.2026. u 08:05"},
        {"Portal", false, false, "Portal"},
    };
    for (int i = 0; i < 5; ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(bar.IndexOf({0, i}).data().toString(), QString::fromUtf8(c.Name));
        EXPECT_EQ(!icon(i).isNull(), c.Icon) << c.Name;
        EXPECT_EQ(italic(i), c.Italic) << c.Name;
        EXPECT_EQ(hint(i), c.Hint) << c.Name;
    }
    SavePicture(&w, "navbar-local-copies");

    // The transfer was finished by another sync since: the mark is gone, and so is the warning.
    QFile::remove(mark);
    w.RefreshLocalCopyMarks();
    EXPECT_TRUE(icon(1).isNull());
    EXPECT_EQ(hint(1), "Blagajna");
    // A mark that did not change stays as it was.
    EXPECT_FALSE(icon(2).isNull());
    EXPECT_TRUE(italic(2));
    // Nothing was written into the applications' folders.
    EXPECT_EQ(QDir(Dir.File("install/Apps/Ledger"))
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"ledger"});
}
