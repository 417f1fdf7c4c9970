// Launch, catalogue refresh and the commands on a local installation, through the shell services with real
// update consoles against a real rsync daemon. The started program is the demo application, which writes
// its arguments and working folder to launch-record.txt in that folder and ends.

#include "AppLaunch.h"
#include "AppModules.h"
#include "CatalogueStaging.h"
#include "LocalCopyState.h"
#include "MinisignTool.h"
#include "RsyncDaemon.h"
#include "ShellFixture.h"
#include "ShellServices.h"
#include "SyncRequest.h"
#include "Trust.h"
#include "dmuMain.h"
#include "dmuSettings.h"
#include "frmConsole.h"
#include "frmMessage.h"
#include "lnClasses.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// This is the name of the file the demo program writes in its working folder. SetUp passes it
// through the environment, and Recorded looks for it in each application folder.
const QString kRecord = QStringLiteral("launch-record.txt");

// The first company has one group with three applications: a program with parameters, a program
// without, and a link; the second company has only a connection string. Application paths are
// relative, with backslashes, and resolve from the launcher folder, so ..\Knjiga\knjiga becomes
// inst/Knjiga/knjiga. The space in the first connection string splits it into two recorded
// arguments.
const QByteArray kCatalogue = "\xEF\xBB\xBF"
                              R"(<?xml version="1.0" encoding="UTF-8"?>
<postavke>
  <company>
    <firma>Alfa d.o.o.</firma>
    <udl>Provider=A;Data Source=srv</udl>
    <group>
      <grupa>Financije</grupa>
      <application><name>Knjiga</name><aplikacija>..\Knjiga\knjiga</aplikacija><parameters>-m GK</parameters></application>
      <application><name>Blagajna</name><aplikacija>..\Blagajna\blagajna</aplikacija></application>
      <application><name>Portal</name><aplikacija>HTTPS://portal.example/prijava</aplikacija></application>
    </group>
  </company>
  <company><firma>Beta d.d.</firma><udl>Provider=B</udl></company>
</postavke>
)";

// Real launch, refresh and purge; the desktop's opener, the file manager and the message window are recorded.
class TRecordingServices : public TShellServices {
public:
    // Every URL handed to the desktop opener, in order, whether or not it was reported as opened.
    QList<QUrl> Opened;
    QStringList Messages;
    QStringList ShownInFileManager;
    QString LauncherDir;
    bool UseRealFileManager = false;
    bool OpenerWorks = true; // false: the desktop has nothing to open anything with

    // Lets a test move the launcher folder, whose name picks the catalogue folder on the server
    // and where the public key is looked for.
    QString LauncherDirectory() const override { return LauncherDir; }

protected:
    // Nothing is opened: the URL is only recorded, and the return value tells the caller whether
    // the desktop could open it.
    bool OpenWithDesktop(const QUrl& url) override {
        Opened << url;
        return OpenerWorks;
    }
    // Messages are kept instead of shown, so no dialog stops the test and the texts can be
    // compared in order.
    void ShowMessage(const QString& text) override { Messages << text; }
    // Every call is recorded. The real path, D-Bus first with the opener as fallback, runs only
    // when UseRealFileManager is set.
    void ShowInFileManager(const QString& file) override {
        ShownInFileManager << file;
        if (UseRealFileManager)
            TShellServices::ShowInFileManager(file);
    }
};

// Finds the update consoles among the top-level widgets. A console is listed until it is
// destroyed, so an empty list means every console has been freed.
QList<TfmConsole*> Consoles() {
    QList<TfmConsole*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* console = qobject_cast<TfmConsole*>(w))
            found << console;
    return found;
}

// The launcher installed at inst/Orvelan (the current folder during the test), the applications beside it,
// a catalogue and a daemon serving the applications.
class Launch : public ::testing::Test {
protected:
    // Order matters here. The catalogue is written before the current folder moves into
    // inst/Orvelan, the settings exist before TdmMain reads them, and companies are loaded before
    // Login names one of them.
    void SetUp() override {
        EnsureApplication();
        FOldFolder = QDir::currentPath();
        Dir.Write("inst/Orvelan/postavke.xml", kCatalogue);
        QDir::setCurrent(Dir.File("inst/Orvelan"));
        // The demo program reads these two variables; TearDown removes them again.
        qputenv("ORVELAN_DEMO_RECORD", kRecord.toUtf8());
        qputenv("ORVELAN_DEMO_EXIT", "1");
        Services.LauncherDir = Dir.File("inst/Orvelan");

        // The user's settings file lies in config, apart from the installation. Local copy records
        // and mark files are kept beside it, and the tests expect them there rather than in an
        // application folder.
        Modules.SetSettings(std::make_unique<TSettings>(TSettingsLocations{
            Dir.File("config/postavke_lokalno.xml"), Dir.File("inst/Orvelan/settings.xml")}));
        Modules.SetMain(
            std::make_unique<TdmMain>(*Modules.Settings(), Dir.File("inst/Orvelan/postavke.xml")));
        Modules.dmMain()->ReloadCompanies();
        Login("Alfa d.o.o.", "ana", "tajna");

        // Answers the close question with Yes and dismisses failure reports, keeping their texts.
        FModalAnswers = new QTimer(qApp);
        QObject::connect(FModalAnswers, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal))
                box->button(QMessageBox::Yes)->click();
            else if (auto* report = qobject_cast<TfmMessage*>(modal)) {
                Reports << report->edMessage()->toPlainText();
                report->accept();
            }
        });
        FModalAnswers->start(50);
    }

    // The teardown waits for the consoles first, then flushes posted events such as deferred
    // deletions. It deletes the answer timer while the modules still exist, and only then destroys
    // the modules and restores the process-wide folder and environment.
    void TearDown() override {
        // Consoles still open would call back into this fixture.
        ASSERT_TRUE(QTest::qWaitFor([] { return Consoles().isEmpty(); }, 30000));
        QCoreApplication::sendPostedEvents();
        delete FModalAnswers;
        Modules.Destroy();
        QDir::setCurrent(FOldFolder);
        qunsetenv("ORVELAN_DEMO_RECORD");
        qunsetenv("ORVELAN_DEMO_EXIT");
    }

    // The login is set on the main data module. Launches read it when the program starts, not when
    // it is clicked.
    void Login(const QString& company, const QString& user, const QString& pass) {
        dmMain->SetCompanyName(company);
        dmMain->SetUser(user);
        dmMain->SetPass(pass);
    }

    // Only the Financije group of the selected company is searched, and only the first catalogue
    // company has that group. Tests that switch company therefore take their application before
    // the switch.
    TlnApplication& App(const QString& name) {
        TlnApplication* app =
            dmMain->SelectedCompany()->Groups().FindGroup("Financije")->Applications().FindApplication(name);
        EXPECT_NE(app, nullptr) << name.toStdString();
        return *app;
    }

    // The demo application as an executable file at `path` below the given root.
    static void PlaceProgram(const QString& path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(ORVELAN_DEMO_APP, path)) << path.toStdString();
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Serves Knjiga and Blagajna (with a data file each) and points the settings at the daemon.
    void ServeApplications() {
        // The daemon's reason for failing goes into the assertion message.
        QString why;
        ASSERT_TRUE(Daemon.Start(&why)) << why.toStdString();
        for (const QString& app : {QStringLiteral("Knjiga/knjiga"), QStringLiteral("Blagajna/blagajna")}) {
            PlaceProgram(Daemon.UpdateRoot() + "/" + app);
            // Each application folder on the server gets a data file whose content names the
            // application, for example "Knjiga/knjiga podaci". Later tests compare these files
            // byte for byte.
            Dir.Write("data.tmp", app.toUtf8() + " podaci");
            QFile::rename(Dir.File("data.tmp"),
                          Daemon.UpdateRoot() + "/" + QFileInfo(app).path() + "/podaci.dat");
        }
        // The settings point rsync at the daemon on the loopback address; its port travels in the
        // extra parameters.
        TSettings& s = *Settings;
        s.SetRsyncServer("127.0.0.1");
        s.SetRsyncModule(Daemon.Module());
        s.SetRsyncUserName(Daemon.User());
        s.SetRsyncPassword(Daemon.Password());
        s.SetRsyncExtraParameters(Daemon.PortOption());
    }

    // A stand-in for rsync in the current folder that waits until it is killed.
    void SleepingRsync() {
        // The script sits in the current folder, inst/Orvelan, and exec replaces the shell with
        // sleep, so stopping the console ends that process itself. Only the server, module and
        // user are set, since this rsync never connects.
        const QString path = Dir.Write("inst/Orvelan/rsync", "#!/bin/sh\nexec sleep 120\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Settings->SetRsyncServer("127.0.0.1");
        Settings->SetRsyncModule("verdina");
        Settings->SetRsyncUserName("sync");
    }

    // The lines the demo application recorded in its folder, once it has written them.
    QStringList Recorded(const QString& appFolder) {
        // Waits up to 30 seconds. On timeout an empty list comes back, so the comparison fails
        // instead of the test hanging.
        const QString file = Dir.File("inst/" + appFolder + "/" + kRecord);
        if (!QTest::qWaitFor([&] { return QFile::exists(file); }, 30000))
            return {};
        // SkipEmptyParts drops the empty piece after the final newline.
        return QString::fromUtf8(TestDir::Read(file)).split('\n', Qt::SkipEmptyParts);
    }

    QStringList Expected(const QString& appFolder, const QStringList& args) {
        // For example, Expected("Blagajna", {"-pass="}) gives "cwd=" with the canonical
        // inst/Blagajna path, then "arg=-pass=". The canonical path has symbolic links resolved.
        QStringList lines{"cwd=" + QFileInfo(Dir.File("inst/" + appFolder)).canonicalFilePath()};
        for (const QString& a : args)
            lines << "arg=" + a;
        return lines;
    }

    // Members are destroyed in reverse order, so Services, Modules and Daemon go before the test
    // folder they use.
    TestDir Dir;
    TRsyncDaemon Daemon;
    TAppModules Modules;
    TRecordingServices Services;
    QStringList Reports;

private:
    QString FOldFolder;
    QTimer* FModalAnswers = nullptr;
};

} // namespace

// Offline there is no update and no console. The parameters "-m GK" become two arguments, the
// connection string splits at its space, and the user and password follow.
TEST_F(Launch, OfflineStartsTheProgramAtOnceWithItsArgumentsInItsFolder) {
    Settings->SetOfflineMode(true);
    PlaceProgram(Dir.File("inst/Knjiga/knjiga"));
    PlaceProgram(Dir.File("inst/Blagajna/blagajna"));

    Services.RunApp(App("Knjiga"));
    EXPECT_TRUE(Consoles().isEmpty());
    EXPECT_EQ(Recorded("Knjiga"), Expected("Knjiga", {"-m", "GK", "-udl=Provider=A;Data", "Source=srv",
                                                      "-user=ana", "-pass=tajna"}));

    // No parameters and no password: nothing in their places.
    TlnApplication& cash = App("Blagajna");
    // The application was taken before this switch, since the second company has no Financije
    // group.
    Login("Beta d.d.", "ivo", "");
    Services.RunApp(cash);
    EXPECT_EQ(Recorded("Blagajna"), Expected("Blagajna", {"-udl=Provider=B", "-user=ivo", "-pass="}));
}

// The link is handed over with its upper-case scheme unchanged, and no console opens even though a
// daemon is serving.
TEST_F(Launch, ALinkGoesToTheDesktopOpenerWithoutASync) {
    ServeApplications();
    Services.RunApp(App("Portal"));
    EXPECT_TRUE(Consoles().isEmpty());
    EXPECT_EQ(Services.Opened, QList<QUrl>{QUrl("HTTPS://portal.example/prijava")});
}

// Both clicks open a console at once; neither waits for the other.
TEST_F(Launch, ClicksSyncFromTheServerEachInItsConsoleThenStartWithTheLoginOfThatMoment) {
    ServeApplications();
    Services.RunApp(App("Knjiga"));
    Services.RunApp(App("Blagajna"));
    EXPECT_EQ(Consoles().size(), 2);
    // Another company and user before the consoles close: the programs get these.
    Login("Beta d.d.", "ivo", "druga");

    // The arguments come from the login at the moment each console ended: the second company's
    // connection string and the new user, with Knjiga keeping its own parameters.
    EXPECT_EQ(Recorded("Knjiga"),
              Expected("Knjiga", {"-m", "GK", "-udl=Provider=B", "-user=ivo", "-pass=druga"}));
    EXPECT_EQ(Recorded("Blagajna"), Expected("Blagajna", {"-udl=Provider=B", "-user=ivo", "-pass=druga"}));
    // The data files show that both syncs ran before the programs started.
    EXPECT_EQ(TestDir::Read(Dir.File("inst/Knjiga/podaci.dat")), "Knjiga/knjiga podaci");
    EXPECT_EQ(TestDir::Read(Dir.File("inst/Blagajna/podaci.dat")), "Blagajna/blagajna podaci");
    EXPECT_TRUE(Reports.isEmpty()) << Reports.join('\n').toStdString();
}

TEST_F(Launch, ASyncStoppedByTheUserStillStartsTheProgram) {
    PlaceProgram(Dir.File("inst/Knjiga/knjiga"));
    SleepingRsync();
    Services.RunApp(App("Knjiga"));
    ASSERT_EQ(Consoles().size(), 1);
    // The close is tried only once the runner reports the process running, so the stop hits a live
    // sync.
    ASSERT_TRUE(QTest::qWaitFor([] { return Consoles().first()->Session().Runner().IsRunning(); }, 10000));
    Consoles().first()->close(); // the timer confirms the stop

    // The program starts with the login as it was, since nothing changed it.
    EXPECT_EQ(Recorded("Knjiga"), Expected("Knjiga", {"-m", "GK", "-udl=Provider=A;Data", "Source=srv",
                                                      "-user=ana", "-pass=tajna"}));
}

TEST_F(Launch, ASyncThatCannotStartFreesItsConsoleReportsAndStartsNothing) {
    PlaceProgram(Dir.File("inst/Knjiga/knjiga"));
    Settings->SetRsyncServer("127.0.0.1");
    const QByteArray path = qgetenv("PATH");
    // PATH holds only a folder that was never created, so no rsync can be found; this test places
    // none in the current folder either.
    qputenv("PATH", QFile::encodeName(Dir.File("empty")));
    // RunApp throws, and EXPECT_THROW catches the exception, so PATH is restored on the next line.
    EXPECT_THROW(Services.RunApp(App("Knjiga")), Exception);
    qputenv("PATH", path);
    EXPECT_TRUE(Consoles().isEmpty());
    // Posted and pending events run here, so any start that had been queued would have written its
    // record before the check.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFile::exists(Dir.File("inst/Knjiga/" + kRecord)));
}

// Four failures in a row, each expected as a single message in the order of the clicks.
TEST_F(Launch, AStartThatCannotHappenIsReportedWithWhatToDoNext) {
    Settings->SetOfflineMode(true);
    const QString ledger = Dir.File("inst/Knjiga/knjiga");
    const QString cash = Dir.File("inst/Blagajna/blagajna");

    // Not there, and nothing fetches it while updating is off.
    Services.RunApp(App("Knjiga"));
    // There, but the system cannot run it.
    Dir.Write("inst/Knjiga/knjiga", "#!/nema/takvog/tumaca\n");
    // The file is executable, but its first line names an interpreter that does not exist, so the
    // system cannot run it.
    QFile::setPermissions(ledger, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Services.RunApp(App("Knjiga"));
    // A document, and a link, with nothing on the desktop to open them.
    Dir.Write("inst/Blagajna/blagajna", "podaci");
    // Blagajna is now a document and Portal a link. Both go to the opener, which is told to fail.
    Services.OpenerWorks = false;
    Services.RunApp(App("Blagajna"));
    Services.RunApp(App("Portal"));
    EXPECT_EQ(Services.Messages,
              QStringList({LaunchText::MissingOffline.arg(ledger), LaunchText::CannotStart.arg(ledger),
                           LaunchText::NoOpenerForFile.arg(cash),
                           LaunchText::NoOpenerForLink.arg("HTTPS://portal.example/prijava")}));
    // Every message must contain one of two phrases that tell the user what to do next.
    for (const QString& text : Services.Messages)
        EXPECT_TRUE(text.contains("javite se administratoru", Qt::CaseInsensitive) ||
                    text.contains("pokušajte ponovo"))
            << "no next step in: " << text.toStdString();
}

// The module name is one the daemon does not serve, so the first update fails before any program
// exists locally.
TEST_F(Launch, AFirstUpdateThatFailsSaysWhyTheApplicationDoesNotStartAndIsRecordedAsFailed) {
    ServeApplications();
    Settings->SetRsyncModule("nema-ga");
    Services.RunApp(App("Knjiga"));
    // The message comes after the console's failure report, which the modal timer has answered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Services.Messages.isEmpty(); }, 30000));
    EXPECT_EQ(Reports.size(), 1); // the failure report comes first, then the reason nothing starts
    EXPECT_EQ(Services.Messages,
              QStringList{LaunchText::MissingAfterFailedUpdate.arg(Dir.File("inst/Knjiga/knjiga"))});

    // The record file is looked for beside the user settings file, which here is in config.
    const TLocalCopyStates states(TLocalCopyStates::FileBeside(Settings->Locations().UserFile));
    EXPECT_EQ(states.File(), Dir.File("config/lokalne_kopije.json"));
    const TLocalCopyRecord record = states.Find(Dir.File("inst/Knjiga"));
    // A failed first update is recorded as Failed, with no time of success.
    EXPECT_EQ(record.LastOutcome, TLocalCopyRecord::Outcome::Failed);
    EXPECT_FALSE(record.LastSuccess.isValid());
    EXPECT_EQ(LocalCopyCondition(record, false), TLocalCopyCondition::Failed);
}

TEST_F(Launch, EachUpdateRecordsHowItEndedBesideTheUserSettingsAndNothingInTheApplicationFolder) {
    ServeApplications();
    // This is the lower bound for the success time, taken a second back.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    int changes = 0;
    // The callback counts changes to the local copy records; one update is expected to fire it
    // once.
    Services.SetLocalCopiesChanged([&changes] { ++changes; });
    Services.RunApp(App("Knjiga"));
    ASSERT_FALSE(Recorded("Knjiga").isEmpty());
    EXPECT_EQ(changes, 1);
    const TLocalCopyRecord done =
        TLocalCopyStates(TLocalCopyStates::FileBeside(Settings->Locations().UserFile))
            .Find(Dir.File("inst/Knjiga"));
    EXPECT_EQ(done.LastOutcome, TLocalCopyRecord::Outcome::Succeeded);
    EXPECT_GE(done.LastSuccess, before);
    EXPECT_LE(done.LastSuccess, QDateTime::currentDateTimeUtc());
    // Hidden entries are listed too, so any state or mark file in the application folder would
    // make this comparison fail.
    EXPECT_EQ(QDir(Dir.File("inst/Knjiga")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList({"knjiga", kRecord, "podaci.dat"}));

    // Stopped by the user: cut off, until a later sync finishes the transfer.
    SleepingRsync();
    // The old record is removed so that Recorded waits for the one this launch writes.
    QFile::remove(Dir.File("inst/Knjiga/" + kRecord));
    Services.RunApp(App("Knjiga"));
    // The console may appear after RunApp returns, so its arrival is awaited.
    ASSERT_TRUE(QTest::qWaitFor([] { return Consoles().size() == 1; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([] { return Consoles().first()->Session().Runner().IsRunning(); }, 10000));
    Consoles().first()->close();
    ASSERT_FALSE(Recorded("Knjiga").isEmpty());
    const TLocalCopyRecord cut =
        TLocalCopyStates(TLocalCopyStates::FileBeside(Settings->Locations().UserFile))
            .Find(Dir.File("inst/Knjiga"));
    // A stopped sync is recorded as Interrupted and keeps the earlier success time; its mark file
    // lies under config.
    EXPECT_EQ(cut.LastOutcome, TLocalCopyRecord::Outcome::Interrupted);
    EXPECT_EQ(cut.LastSuccess, done.LastSuccess);
    EXPECT_TRUE(QFileInfo(cut.MarkFile).absolutePath().startsWith(Dir.File("config")));
    EXPECT_EQ(LocalCopyCondition(cut, true), TLocalCopyCondition::Interrupted);
    // Cleared because the callback refers to a local variable of this test.
    Services.SetLocalCopiesChanged({});
}

// --- Catalogue refresh ---------------------------------------------------------------------------

TEST_F(Launch, RefreshIsSkippedOffline) {
    // With offline mode on, the refresh does nothing even though a server is set: no console
    // opens, and the catalogue in the current folder is unchanged.
    Settings->SetOfflineMode(true);
    Settings->SetRsyncServer("127.0.0.1");
    Services.GetPostavke(*Settings);
    EXPECT_TRUE(Consoles().isEmpty());
    EXPECT_EQ(TestDir::Read("postavke.xml"), kCatalogue);
}

TEST_F(Launch, RefreshFetchesTheCatalogueNamedAfterTheLauncherFolderAndReturnsAfterTheConsoleClosed) {
    ServeApplications();
    // Only the last folder name counts: "/opt/Mjesto" makes the refresh fetch Mjesto/postavke.xml
    // from the server into the current folder.
    Services.LauncherDir = "/opt/Mjesto";
    Dir.Write("server.tmp", "<postavke><company><firma>S servera</firma></company></postavke>");
    QDir().mkpath(Daemon.UpdateRoot() + "/Mjesto");
    QFile::rename(Dir.File("server.tmp"), Daemon.UpdateRoot() + "/Mjesto/postavke.xml");

    QStringList order;
    QTimer watch;
    // GetPostavke keeps the event loop turning while it waits, so this zero-interval timer sees
    // each new console. It hooks each console's destruction once, using the "watched" property as
    // the marker.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (TfmConsole* c : Consoles())
            if (!c->property("watched").toBool()) {
                c->setProperty("watched", true);
                QObject::connect(c, &QObject::destroyed, [&] { order << "console freed"; });
            }
    });
    watch.start(0);
    Services.GetPostavke(*Settings);
    order << "returned";
    // "console freed" coming before "returned" shows that GetPostavke comes back only after its
    // console was destroyed.
    EXPECT_EQ(order, QStringList({"console freed", "returned"}));
    EXPECT_EQ(TestDir::Read("postavke.xml"),
              "<postavke><company><firma>S servera</firma></company></postavke>");
    EXPECT_TRUE(Reports.isEmpty()) << Reports.join('\n').toStdString();
}

TEST_F(Launch, RefreshStoppedByTheUserEndsTheWaitOnlyAfterTheConsoleHasGone) {
    SleepingRsync();
    QStringList order;
    QTimer stopper;
    // Polled every 20 ms, the stop is triggered once, when exactly one console is running its
    // process. The "stopping" property keeps later ticks from closing the console again.
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        const QList<TfmConsole*> consoles = Consoles();
        if (consoles.size() != 1 || !consoles.first()->Session().Runner().IsRunning() ||
            consoles.first()->property("stopping").toBool())
            return;
        consoles.first()->setProperty("stopping", true);
        QObject::connect(consoles.first(), &QObject::destroyed, [&] { order << "console freed"; });
        order << "closing";
        // Closing asks the stop question, which the modal timer answers with Yes.
        consoles.first()->close();
    });
    stopper.start(20);
    Services.GetPostavke(*Settings);
    order << "returned";
    EXPECT_EQ(order, QStringList({"closing", "console freed", "returned"}));
    // A stopped refresh leaves the catalogue as it was.
    EXPECT_EQ(TestDir::Read("postavke.xml"), kCatalogue);
}

// --- Local installation --------------------------------------------------------------------------

TEST_F(Launch, PurgeAndExplorerSayWhatTheyDid) {
    // Any file at the application's path counts as a local installation.
    Dir.Write("inst/Knjiga/knjiga", "x");
    Services.ExploreApplication(App("Knjiga"));
    // Explore shows the program file itself, compared after its path is cleaned of "..".
    EXPECT_EQ(Services.ShownInFileManager, QStringList{QDir::cleanPath(Dir.File("inst/Knjiga/knjiga"))});

    // The first purge deletes the installation. The second purge, the link's purge and both
    // explores after them find no installation, so the file manager is called only once.
    Services.PurgeApplication(App("Knjiga"));
    Services.PurgeApplication(App("Knjiga"));
    Services.PurgeApplication(App("Portal"));
    Services.ExploreApplication(App("Portal"));
    Services.ExploreApplication(App("Knjiga"));
    EXPECT_EQ(Services.Messages,
              QStringList({"Instalacija je obrisana", "Aplikacija nema lokalnu instalaciju",
                           "Aplikacija nema lokalnu instalaciju", "Aplikacija nema lokalnu instalaciju",
                           "Aplikacija nema lokalnu instalaciju"}));
    EXPECT_EQ(Services.ShownInFileManager.size(), 1);

    TlnApplication here;
    // A bare file name resolves to the launcher folder, the current one, which purge refuses to
    // change; the catalogue there must survive.
    here.SetFileName("orvelan"); // beside the launcher: its folder is the current one
    Services.PurgeApplication(here);
    EXPECT_EQ(Services.Messages.last(),
              "Mapa \"" + QDir::currentPath() +
                  "\" se ne smije mijenjati: to je radna mapa programa ili mapa iznad nje.");
    EXPECT_TRUE(QFile::exists("postavke.xml"));
}

// --- Signed releases -----------------------------------------------------------------------------

namespace {

// The distinct company names show which catalogue a read came from.
const QByteArray kServerCatalogue = "<postavke><company><firma>S servera</firma></company></postavke>\n";
const QByteArray kNewerCatalogue = "<postavke><company><firma>Novije</firma></company></postavke>\n";

// The administrator's key beside the launcher; the publisher signs with the real minisign.
class SignedLaunch : public Launch {
protected:
    // The public key copied beside the launcher as postavke.pub is what makes signatures required,
    // for the catalogue and for the application folders.
    void SetUp() override {
        Launch::SetUp();
        Key = std::make_unique<MinisignKey>(Dir.File("izdavac"), "kljuc");
        ASSERT_TRUE(QFile::copy(Key->PublicFile(), Dir.File("inst/Orvelan/postavke.pub")));
    }

    // Each file written on the server gets a time of its own, so that rsync's comparison of size and time
    // never takes it for the one it replaces.
    void Stamp(const QString& file) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite)) << file.toStdString();
        // Times rise by 100 seconds per call from a fixed base: the first stamped file gets base +
        // 100, the second base + 200, and so on, so no two served files share a time.
        ASSERT_TRUE(f.setFileTime(QDateTime::fromSecsSinceEpoch(1700000000 + 100 * ++FStamps),
                                  QFileDevice::FileModificationTime));
    }
    QString OnServer(const QString& path) const { return Daemon.UpdateRoot() + "/" + path; }
    // Writes the bytes, replacing any earlier file, then stamps it.
    void ServeFile(const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(OnServer(path)).path());
        QFile out(OnServer(path));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        out.close();
        Stamp(OnServer(path));
    }
    // The catalogue of the launcher's folder on the server, with its signature.
    void ServeCatalogue(const QByteArray& xml, const QString& trustedComment,
                        const MinisignKey* signer = nullptr) {
        ServeFile("Orvelan/postavke.xml", xml);
        (signer ? *signer : *Key).Sign(OnServer("Orvelan/postavke.xml"), trustedComment);
        // The signature is written after ServeFile stamped the catalogue, so it gets a stamp of
        // its own. A signer other than Key yields a signature the installed key does not match.
        Stamp(OnServer("Orvelan/postavke.xml.minisig"));
    }
    // A published application folder: its manifest, signed.
    void SignFolder(const QString& folder, const QString& trustedComment) {
        // The manifest is built by Trust::BuildManifest from the folder on the server, served like
        // any other file, then signed and stamped.
        const QString manifest = OnServer(folder + "/" + Trust::ManifestFileName);
        const QByteArray lines = Trust::BuildManifest(OnServer(folder));
        ServeFile(folder + "/" + Trust::ManifestFileName, lines);
        Key->Sign(manifest, trustedComment);
        Stamp(manifest + ".minisig");
    }

    // The companies a start reads from the catalogue in use.
    QStringList CompaniesRead() {
        // A fresh data module is opened on the catalogue in use and loaded through Services, so
        // checks and their messages behave as on a start. A refused catalogue yields an empty
        // list.
        TdmMain main(*Settings, Dir.File("inst/Orvelan/postavke.xml"));
        Services.ReloadCompanies(main);
        QStringList names;
        for (const TlnCompany* company : main.Companies())
            names << company->Name();
        return names;
    }
    QString Catalogue() const { return Dir.File("inst/Orvelan/postavke.xml"); }

    // Clicks and waits until the click has ended in a start (a document goes to the desktop's opener) or a
    // message.
    void Click(const QString& app) {
        // Opened and Messages only grow, so their combined size shows when the click has produced
        // a result. The consoles must then be gone as well; each wait allows up to 30 seconds.
        const qsizetype before = Services.Opened.size() + Services.Messages.size();
        Services.RunApp(App(app));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return Services.Opened.size() + Services.Messages.size() > before; }, 30000));
        ASSERT_TRUE(QTest::qWaitFor([] { return Consoles().isEmpty(); }, 30000));
    }

    std::unique_ptr<MinisignKey> Key;

private:
    // Counts the calls of Stamp.
    int FStamps = 0;
};

} // namespace

TEST_F(SignedLaunch, ACatalogueReplacesTheOneInUseOnlyWhenItsSignatureHoldsForANewEnoughVersion) {
    ServeApplications();
    ServeCatalogue(kServerCatalogue, "version=2");
    // Where a cut fetch left its staging folder, a link to another folder: the link goes, never what it
    // leads to.
    Dir.Write("drugdje/postavke.xml", "tuđe");
    // CatalogueStagingFolder becomes a symbolic link to drugdje. The fetch must remove the link
    // and leave the file behind it untouched.
    ASSERT_TRUE(QFile::link(Dir.File("drugdje"), CatalogueStagingFolder));
    Services.GetPostavke(*Settings);
    EXPECT_EQ(TestDir::Read(Dir.File("drugdje/postavke.xml")), "tuđe");
    ASSERT_TRUE(Services.Messages.isEmpty()) << Services.Messages.join('\n').toStdString();
    // The accepted catalogue and its signature are both put in place, and the staging folder is
    // gone.
    EXPECT_EQ(TestDir::Read(Catalogue()), kServerCatalogue);
    EXPECT_EQ(TestDir::Read(Catalogue() + ".minisig"),
              TestDir::Read(OnServer("Orvelan/postavke.xml.minisig")));
    EXPECT_FALSE(QFileInfo::exists(CatalogueStagingFolder));
    EXPECT_EQ(CompaniesRead(), QStringList{"S servera"});
    // Kept to show that later refused fetches leave the signature in use unchanged.
    const QByteArray signature = TestDir::Read(Catalogue() + ".minisig");

    const MinisignKey other(Dir.File("drugi"), "drugi");
    // Each case serves something that must be refused and gives part of the expected reason.
    const struct {
        const char* What;
        std::function<void()> Serve;
        const char* Reason;
    } refused[] = {
        {"a byte changed after signing",
         [&] {
             QByteArray bytes = kServerCatalogue;
             // Index 20 is the f of the first <firma> tag. The size stays the same, but the
             // content no longer matches the signature left on the server.
             bytes[20] = 'X';
             ServeFile("Orvelan/postavke.xml", bytes);
         },
         "nije valjan"},
        {"the version raised in the signature",
         [&] {
             ServeFile("Orvelan/postavke.xml", kServerCatalogue);
             // Only the version in the signature file's trusted comment changes, so the signature
             // that covers that comment fails.
             ServeFile(
                 "Orvelan/postavke.xml.minisig",
                 TestDir::Read(OnServer("Orvelan/postavke.xml.minisig")).replace("version=2", "version=9"));
         },
         "potpisani komentar je izmijenjen"},
        {"another key", [&] { ServeCatalogue(kNewerCatalogue, "version=3", &other); }, "drugim ključem"},
        {"an older version", [&] { ServeCatalogue(kNewerCatalogue, "version=1"); },
         "starija je od već prihvaćene 2"},
        {"no version", [&] { ServeCatalogue(kNewerCatalogue, "izdanje bez broja"); }, "ne navodi verziju"},
        {"no signature beside a new catalogue",
         [&] {
             ServeCatalogue(kNewerCatalogue, "version=3");
             QFile::remove(OnServer("Orvelan/postavke.xml.minisig"));
         },
         "nije valjan"},
    };
    // Each case must end with exactly one message naming the catalogue, the reason and that the
    // previous catalogue stays. The files in use must be unchanged, the staging folder removed,
    // and the kept catalogue still read without a message.
    for (const auto& c : refused) {
        Services.Messages.clear();
        c.Serve();
        Services.GetPostavke(*Settings);
        ASSERT_EQ(Services.Messages.size(), 1) << c.What;
        EXPECT_TRUE(
            Services.Messages[0].startsWith("Katalog " + Catalogue() + " preuzet sa servera nije prihvaćen"))
            << Services.Messages[0].toStdString();
        EXPECT_TRUE(Services.Messages[0].contains(QString::fromUtf8(c.Reason)))
            << c.What << ": " << Services.Messages[0].toStdString();
        // The file is named as the user knows it, not by where it waited for its check.
        EXPECT_FALSE(Services.Messages[0].contains(CatalogueStagingFolder))
            << Services.Messages[0].toStdString();
        EXPECT_TRUE(Services.Messages[0].contains("Ostaje dosadašnji katalog")) << c.What;
        EXPECT_EQ(TestDir::Read(Catalogue()), kServerCatalogue) << c.What;
        EXPECT_EQ(TestDir::Read(Catalogue() + ".minisig"), signature) << c.What;
        EXPECT_FALSE(QFileInfo::exists(CatalogueStagingFolder)) << c.What;
        Services.Messages.clear();
        EXPECT_EQ(CompaniesRead(), QStringList{"S servera"}) << c.What;
        EXPECT_TRUE(Services.Messages.isEmpty()) << c.What;
    }

    // A version newer than the accepted 2, signed with the right key, replaces the catalogue.
    ServeCatalogue(kNewerCatalogue, "version=3");
    Services.GetPostavke(*Settings);
    EXPECT_TRUE(Services.Messages.isEmpty()) << Services.Messages.join('\n').toStdString();
    EXPECT_EQ(CompaniesRead(), QStringList{"Novije"});
    EXPECT_TRUE(Reports.isEmpty()) << Reports.join('\n').toStdString();
}

TEST_F(SignedLaunch, TheLaunchersFolderNameIsTakenLiterallyNotAsAPatternOfTheServer) {
    ServeApplications();
    // Brackets and the asterisk act as wildcards in an rsync source. The server holds both the
    // literal folder and Orvelan1, which the pattern would match, and both carry valid signatures.
    Services.LauncherDir = Dir.File("kljuc/Orvelan[1]*");
    QDir().mkpath(Services.LauncherDir);
    ServeFile("Orvelan[1]*/postavke.xml", kServerCatalogue);
    Key->Sign(OnServer("Orvelan[1]*/postavke.xml"), "version=1");
    // What the name would find as a pattern, signed just as well.
    ServeFile("Orvelan1/postavke.xml", kNewerCatalogue);
    Key->Sign(OnServer("Orvelan1/postavke.xml"), "version=1");
    // Without a key beside the launcher, then with one.
    for (const bool signedRelease : {false, true}) {
        SCOPED_TRACE(signedRelease ? "signed" : "unsigned");
        if (signedRelease) {
            // Only the second pass has a key beside the launcher folder.
            ASSERT_TRUE(QFile::copy(Key->PublicFile(), Services.LauncherDir + "/postavke.pub"));
        }
        QFile::remove(Catalogue());
        QFile::remove(Catalogue() + ".minisig");
        Services.GetPostavke(*Settings);
        EXPECT_TRUE(Services.Messages.isEmpty()) << Services.Messages.join('\n').toStdString();
        EXPECT_EQ(CompaniesRead(), QStringList{"S servera"});
    }
}

TEST_F(SignedLaunch, APairMixedByACutBetweenTheTwoRenamesIsNeverReadAndTheNextFetchMendsIt) {
    ServeApplications();
    // The first fetch installs version 1; the server then gets version 2.
    ServeCatalogue(kServerCatalogue, "version=1");
    Services.GetPostavke(*Settings);
    const QByteArray oldCatalogue = TestDir::Read(Catalogue());
    const QByteArray oldSignature = TestDir::Read(Catalogue() + ".minisig");
    ServeCatalogue(kNewerCatalogue, "version=2");
    const QByteArray newSignature = TestDir::Read(OnServer("Orvelan/postavke.xml.minisig"));

    // The signature put in place before the catalogue, and the other way round.
    const struct {
        // Each pair mixes one file of one version with the other file of the other version, as a
        // cut between the two renames would leave them.
        QByteArray Catalogue, Signature;
    } cuts[] = {{oldCatalogue, newSignature}, {kNewerCatalogue, oldSignature}};
    for (const auto& cut : cuts) {
        Dir.Write("inst/Orvelan/postavke.xml", cut.Catalogue);
        Dir.Write("inst/Orvelan/postavke.xml.minisig", cut.Signature);
        Services.Messages.clear();
        // A mixed pair is refused when read, with one message, and no company is listed.
        EXPECT_TRUE(CompaniesRead().isEmpty());
        ASSERT_EQ(Services.Messages.size(), 1);
        EXPECT_TRUE(Services.Messages[0].startsWith("Katalog " + Catalogue() + " nije prihvaćen"))
            << Services.Messages[0].toStdString();

        Services.Messages.clear();
        // The next fetch replaces both files, and version 2 reads again.
        Services.GetPostavke(*Settings);
        EXPECT_EQ(CompaniesRead(), QStringList{"Novije"});
        EXPECT_TRUE(Services.Messages.isEmpty()) << Services.Messages.join('\n').toStdString();
        EXPECT_EQ(TestDir::Read(Catalogue() + ".minisig"), newSignature);
    }
}

TEST_F(SignedLaunch, OfflineTheCatalogueOnDiskIsCheckedBeforeItIsRead) {
    Settings->SetOfflineMode(true);
    // Unsigned.
    Services.GetPostavke(*Settings);
    EXPECT_TRUE(CompaniesRead().isEmpty());
    ASSERT_EQ(Services.Messages.size(), 1);
    EXPECT_TRUE(Services.Messages[0].startsWith("Katalog " + Catalogue() + " nije prihvaćen"));
    EXPECT_TRUE(Services.Messages[0].contains("nema potpis")) << Services.Messages[0].toStdString();

    // Once signed on disk with the installed key, the same file reads both companies.
    Key->Sign(Catalogue(), "version=1");
    Services.Messages.clear();
    EXPECT_EQ(CompaniesRead(), QStringList({"Alfa d.o.o.", "Beta d.d."}));
    EXPECT_TRUE(Services.Messages.isEmpty());

    // Changed after signing.
    QByteArray changed = kCatalogue;
    // Changing a company name after signing makes the signature fail.
    changed.replace("Beta d.d.", "Gama d.d.");
    Dir.Write("inst/Orvelan/postavke.xml", changed);
    EXPECT_TRUE(CompaniesRead().isEmpty());
    ASSERT_EQ(Services.Messages.size(), 1);
    EXPECT_TRUE(Services.Messages[0].contains("nije valjan")) << Services.Messages[0].toStdString();
}

TEST_F(SignedLaunch, WithoutACatalogueInUseARefusedFetchLeavesNone) {
    ServeApplications();
    // No catalogue is in use, and the server's catalogue is signed with another key.
    QFile::remove(Catalogue());
    const MinisignKey other(Dir.File("drugi"), "drugi");
    ServeCatalogue(kServerCatalogue, "version=1", &other);
    Services.GetPostavke(*Settings);
    ASSERT_EQ(Services.Messages.size(), 1);
    EXPECT_TRUE(Services.Messages[0].contains("drugim ključem"));
    EXPECT_TRUE(Services.Messages[0].contains("nema dosadašnjeg kataloga, pa je popis tvrtki prazan"));
    // Neither file of the refused fetch is left in place.
    EXPECT_FALSE(QFileInfo::exists(Catalogue()));
    EXPECT_FALSE(QFileInfo::exists(Catalogue() + ".minisig"));
    EXPECT_TRUE(CompaniesRead().isEmpty());
    EXPECT_EQ(Services.Messages.size(), 1); // no catalogue is read as none, without a second message
}

TEST_F(SignedLaunch, AKeyFileThatCannotBeUsedRefusesEverythingInsteadOfTurningSigningOff) {
    ServeApplications();
    // Text that is no key, in the key file, leads to refusing everything rather than to reading
    // without a key.
    Dir.Write("inst/Orvelan/postavke.pub", "ovo nije ključ\n");
    ServeCatalogue(kServerCatalogue, "version=1");
    Services.GetPostavke(*Settings);
    ASSERT_EQ(Services.Messages.size(), 1);
    EXPECT_TRUE(Services.Messages[0].contains("postavke.pub")) << Services.Messages[0].toStdString();
    // The fetch is refused and the old catalogue stays; reading it is refused as well, with a
    // second message naming the key file.
    EXPECT_EQ(TestDir::Read(Catalogue()), kCatalogue);
    EXPECT_TRUE(CompaniesRead().isEmpty());
    ASSERT_EQ(Services.Messages.size(), 2);
    EXPECT_TRUE(Services.Messages[1].contains("postavke.pub"));

    Settings->SetOfflineMode(true);
    Dir.Write("inst/Blagajna/blagajna", "dokument");
    // Offline, a document start is refused as well, before the opener is called.
    Services.RunApp(App("Blagajna"));
    EXPECT_TRUE(Services.Opened.isEmpty());
    ASSERT_EQ(Services.Messages.size(), 3);
    EXPECT_TRUE(Services.Messages[2].startsWith("Aplikacija se ne pokreće"));
    EXPECT_TRUE(Services.Messages[2].contains("postavke.pub"));
}

TEST_F(SignedLaunch, AnApplicationNotMatchingItsSignedFilesIsNotStartedAndItsNextUpdateRepairsIt) {
    ServeApplications();
    // A document: its start is the desktop opener's, which the test records at once.
    ServeFile("Blagajna/blagajna", "dokument blagajne");
    // Without execute permission, Blagajna is a document, so its start goes to the opener.
    QFile::setPermissions(OnServer("Blagajna/blagajna"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    // The folder is signed only after all of its files are served.
    SignFolder("Blagajna", "version=1");
    const QUrl document = QUrl::fromLocalFile(Dir.File("inst/Blagajna/blagajna"));
    Click("Blagajna");
    ASSERT_TRUE(Services.Messages.isEmpty()) << Services.Messages.join('\n').toStdString();
    EXPECT_EQ(Services.Opened, QList<QUrl>{document});

    // Changed on this computer with its size and time kept, which rsync's usual comparison does not see.
    const QString data = Dir.File("inst/Blagajna/podaci.dat");
    // The modification time is read before the write so that it can be put back.
    const QDateTime time = QFileInfo(data).lastModified();
    QByteArray bytes = TestDir::Read(data);
    // Flips the first byte: the content starts with B, so it becomes x, and an x would become y.
    // The size stays the same.
    bytes[0] = bytes[0] == 'x' ? 'y' : 'x';
    {
        QFile f(data);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write(bytes);
        // Putting the old time back keeps the change hidden from a size and time comparison.
        ASSERT_TRUE(f.setFileTime(time, QFileDevice::FileModificationTime));
    }
    // The update skips the changed file, the check against the signed manifest catches it, and
    // nothing is opened.
    Click("Blagajna");
    EXPECT_EQ(Services.Opened.size(), 1);
    ASSERT_EQ(Services.Messages.size(), 1);
    EXPECT_TRUE(Services.Messages[0].startsWith("Aplikacija se ne pokreće jer njezine datoteke nisu prošle"));
    EXPECT_TRUE(Services.Messages[0].contains("podaci.dat")) << Services.Messages[0].toStdString();
    EXPECT_TRUE(Services.Messages[0].contains("Sljedeće ažuriranje vratit će ih sa servera"));
    // The refusal is recorded as Failed with a mark file, and the next sync request ends with
    // --checksum so that rsync compares contents.
    const TLocalCopyRecord refused =
        TLocalCopyStates(TLocalCopyStates::FileBeside(Settings->Locations().UserFile))
            .Find(Dir.File("inst/Blagajna"));
    EXPECT_EQ(refused.LastOutcome, TLocalCopyRecord::Outcome::Failed);
    EXPECT_TRUE(QFileInfo::exists(refused.MarkFile));
    EXPECT_TRUE(ApplicationSyncRequest(*Settings, App("Blagajna")).Rsync_parameters.endsWith(" --checksum"));

    // The checksum sync restores the file, the check passes, and the document opens again without
    // a new message.
    Click("Blagajna");
    EXPECT_EQ(Services.Opened, QList<QUrl>({document, document}));
    EXPECT_EQ(Services.Messages.size(), 1);
    EXPECT_EQ(TestDir::Read(data), "Blagajna/blagajna podaci");
    // Once the check holds, updates compare sizes and times again.
    EXPECT_FALSE(ApplicationSyncRequest(*Settings, App("Blagajna")).Rsync_parameters.contains("--checksum"));

    // Offline the files on disk are checked the same way.
    Settings->SetOfflineMode(true);
    // Offline, a changed program file is refused with a message that names it and says updating is
    // off.
    Dir.Write("inst/Blagajna/blagajna", "drugi dokument");
    Services.RunApp(App("Blagajna"));
    EXPECT_EQ(Services.Opened.size(), 2);
    ASSERT_EQ(Services.Messages.size(), 2);
    EXPECT_TRUE(Services.Messages[1].contains("Ažuriranje je isključeno"))
        << Services.Messages[1].toStdString();
    EXPECT_TRUE(Services.Messages[1].contains("blagajna")) << Services.Messages[1].toStdString();
    EXPECT_TRUE(Reports.isEmpty()) << Reports.join('\n').toStdString();
}

namespace {

// The file manager's side of org.freedesktop.FileManager1, on a bus of the test's own.
class TFakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // URIs passed to ShowItems, in call order.
    QStringList Shown;
public Q_SLOTS:
    // Exported as a scriptable slot, it answers the interface's ShowItems method; the startup id
    // is ignored.
    Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString& startupId) {
        Q_UNUSED(startupId);
        Shown << uris;
    }
};

} // namespace

TEST_F(Launch, ExplorerAsksTheFileManagerOverDBusAndOpensTheFolderWhenNoneAnswers) {
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    // A private session bus; the launcher's connection to it is made on first use, after this.
    QProcess bus;
    // --print-address=1 writes the bus address to standard output, which is read as the first
    // line.
    bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(bus.waitForReadyRead(10000));
    const QByteArray address = bus.readLine().trimmed();
    // Set before the session bus is used in this process, so Qt's session connection goes to this
    // private bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    Dir.Write("inst/Knjiga/knjiga", "x");
    Services.UseRealFileManager = true;

    // Nobody owns the name yet: the folder goes to the desktop's opener; when that has nothing to open
    // it with either, the user is told.
    Services.OpenerWorks = false;
    // With nobody owning the name, the request falls back to the opener with the folder's URL.
    // OpenerWorks being false makes that fail too, which gives the NoFileManager message.
    Services.ExploreApplication(App("Knjiga"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Services.Opened.isEmpty(); }, 15000));
    EXPECT_EQ(Services.Opened, QList<QUrl>{QUrl::fromLocalFile(QDir::cleanPath(Dir.File("inst/Knjiga")))});
    EXPECT_EQ(Services.Messages, QStringList{LaunchText::NoFileManager.arg(Dir.File("inst/Knjiga"))});
    Services.OpenerWorks = true;

    {
        // A second, named connection plays the file manager, so the launcher's call crosses the
        // bus.
        QDBusConnection fm = QDBusConnection::connectToBus(QString::fromUtf8(address), "file-manager");
        TFakeFileManager manager;
        // ExportScriptableSlots exports ShowItems, since it is marked Q_SCRIPTABLE.
        ASSERT_TRUE(fm.registerObject("/org/freedesktop/FileManager1", &manager,
                                      QDBusConnection::ExportScriptableSlots));
        ASSERT_TRUE(fm.registerService("org.freedesktop.FileManager1"));
        Services.ExploreApplication(App("Knjiga"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.Shown.isEmpty(); }, 15000));
        // The file manager gets the program file's URL, not the folder's.
        EXPECT_EQ(
            manager.Shown,
            QStringList{QUrl::fromLocalFile(QDir::cleanPath(Dir.File("inst/Knjiga/knjiga"))).toString()});
        // Events run once more so that a fallback to the opener would show up; Opened still holds
        // only the first call.
        QCoreApplication::processEvents();
        EXPECT_EQ(Services.Opened.size(), 1);
        fm.unregisterService("org.freedesktop.FileManager1");
    }
    // The named connection is closed after the block has destroyed the local connection object and
    // the manager, and then the bus process is ended.
    QDBusConnection::disconnectFromBus("file-manager");
    bus.terminate();
    bus.waitForFinished();
}

#include "launch_tests.moc"
