// Faults injected into the real parts. A stop of rsync by the update window itself, and the repair that
// follows it, is covered by SyncIntegration.StoppedTransferIsRepairedByTheNextSync.
#include "QtTestApp.h"
#include "RecordingSyncView.h"
#include "RsyncDaemon.h"
#include "StartupSequence.h"
#include "SyncRequest.h"
#include "SyncSession.h"
#include "TempDir.h"
#include "XmlSettingsFile.h"
#include "dmuMain.h"
#include "dmuSettings.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>
#include <map>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

::testing::Environment* const QtApp = ::testing::AddGlobalTestEnvironment(new TQtAppEnvironment);

QByteArray Sha(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                                       : QByteArray();
}

QByteArray RandomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator gen(7);
    gen.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

using TView = TRecordingSyncView;

const QByteArray kSsoCatalogue = "<?xml version=\"1.0\"?>\n<postavke><sso/>"
                                 "<company><firma>Stara d.d.</firma><group><grupa>Financije</grupa>"
                                 "<application><name>Knjiga</name><aplikacija>Apps\\k.exe</aplikacija>"
                                 "</application></group></company></postavke>\n";

// Each test starts its own rsync daemon and gets fresh Local and User folders; if the daemon
// cannot start, SetUp fails with the reason it gave.
class RsyncFaults : public ::testing::Test {
protected:
    void SetUp() override {
        QString why;
        ASSERT_TRUE(Daemon.Start(&why)) << why.toStdString();
    }

    // View is declared before Session, so Session is destroyed first, before the view it holds a
    // reference to.
    struct TRun {
        std::unique_ptr<TView> View = std::make_unique<TView>();
        std::unique_ptr<TSyncSession> Session;
    };

    // One synchronisation with the given parameter set; onProgress may inject the fault.
    std::unique_ptr<TRun> Sync(const QString& parameters, const QString& appDir, const QString& dest,
                               std::function<void(TRun&, int)> onProgress = nullptr) {
        // The run lives on the heap, so the raw pointer that OnProgress captures stays valid after
        // the unique_ptr is returned to the caller.
        auto r = std::make_unique<TRun>();
        r->Session = std::make_unique<TSyncSession>(*r->View);
        r->View->Session = r->Session.get();
        r->Session->SetRsync_exe(QStringLiteral("rsync.exe"));
        // The daemon's port option goes after the given parameters, so every run, including the
        // catalogue fetch, talks to this test's daemon.
        r->Session->SetRsync_parameters(parameters + ' ' + Daemon.PortOption());
        r->Session->SetBaseSource(Daemon.BaseSource());
        r->Session->SetApplicationDirectory(appDir);
        r->Session->SetDestination(dest);
        r->Session->Rsync_environment() << "RSYNC_PASSWORD=" + Daemon.Password();
        // The mark file sits in the User folder; it stays behind after a broken transfer and tells
        // the next run that it is repairing.
        r->Session->SetMarkFolder(User.Path());
        if (onProgress) {
            TRun* raw = r.get();
            r->View->OnProgress = [raw, onProgress](int position) { onProgress(*raw, position); };
        }
        r->Session->Run();
        // The event loop spins until the view has closed once; because this is EXPECT and not
        // ASSERT, the run is still returned on a timeout so the caller's checks can report what
        // happened.
        EXPECT_TRUE(SpinUntil([&] { return r->View->Closes > 0; }));
        return r;
    }

    TRsyncDaemon Daemon;
    TestDir Local;
    TestDir User;
};

TEST_F(RsyncFaults, RsyncKilledFromOutsideIsRepairedByTheNextSync) {
    const QString app = Daemon.UpdateRoot() + "/Big";
    QDir().mkpath(app);
    TestDir server;
    // The 12 MiB file is written in a scratch folder and then copied into the daemon's module.
    ASSERT_TRUE(QFile::copy(server.Write("big.bin", RandomBytes(12 * 1024 * 1024)), app + "/big.bin"));
    const QString dest = Local.File("Big");
    const QString parameters = TSettings::ApplicationsDefaultParameters;

    // Slowed down so that the kill lands midway; every rsync process of ours dies at once, as in a crash.
    QList<long> killed;
    // The bandwidth limit makes the transfer take several seconds, so a kill at the first nonzero
    // progress lands midway.
    auto stopped = Sync(parameters + " --bwlimit=2m", "Big/", dest, [&](TRun&, int position) {
        // Progress arrives many times, and the empty list makes the kill happen only once.
        if (position > 0 && killed.isEmpty()) {
            // The daemon is a child of the test process too, so it and its own children are left
            // out; only the client side dies.
            const QList<long> server = ProcessesBelow(Daemon.Pid()) << Daemon.Pid();
            for (const long pid : ProcessesBelow(::getpid()))
                if (!server.contains(pid))
                    killed << pid;
            for (const long pid : std::as_const(killed))
                ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
    });
    ASSERT_FALSE(killed.isEmpty()) << "rsync ended before it could be killed";
    EXPECT_FALSE(stopped->Session->Stopped());
    // A missing exit code counts as 0 here and so fails the check, just as a zero exit code would.
    EXPECT_NE(stopped->Session->ExitCode().value_or(0), 0u) << "a killed rsync is not a success";
    // A short destination file proves the kill came mid-transfer; otherwise the repair below would
    // prove nothing.
    ASSERT_LT(QFileInfo(dest + "/big.bin").size(), QFileInfo(app + "/big.bin").size())
        << "the kill came too late to leave a truncated file";
    EXPECT_TRUE(QFile::exists(stopped->Session->MarkFile()));

    // The second run has no bandwidth limit and must see the mark file left by the first, which
    // makes it a repairing run.
    auto repaired = Sync(parameters, "Big/", dest);
    EXPECT_TRUE(repaired->Session->Repairing());
    EXPECT_FALSE(repaired->Session->GotErrors())
        << repaired->Session->ErrorOutput().Lines().join('\n').toStdString();
    EXPECT_EQ(Sha(dest + "/big.bin"), Sha(app + "/big.bin"));
    // The mark file is gone only after a repair that had no errors.
    EXPECT_FALSE(QFile::exists(repaired->Session->MarkFile()));
}

// A catalogue large enough to be cut off, of random names so that compression does not hide it.
QByteArray BigCatalogue() {
    // About 6 MiB of random bytes become about 8 MiB of base64, cut into 60-character names, each
    // prefixed by its running number to keep it unique.
    QByteArray big = "<?xml version=\"1.0\"?>\n<postavke><sso/>\n";
    const QByteArray noise = RandomBytes(6 * 1024 * 1024).toBase64();
    for (qsizetype at = 0, n = 0; at < noise.size(); at += 60, ++n)
        big += "<company><firma>" + QByteArray::number(n) + noise.mid(at, 60) + "</firma></company>\n";
    big += "</postavke>\n";
    return big;
}

// rsync's temporary files for the catalogue in folder, by rsync's naming, not by ours.
QStringList CatalogueTemporaries(const QString& folder) {
    // The temporary file's name starts with a dot, so Hidden is needed; the pattern takes exactly
    // six letters or digits after the catalogue's name.
    return QDir(folder)
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
        .filter(QRegularExpression(R"(^\.postavke\.xml\.[A-Za-z0-9]{6}$)"));
}

TEST_F(RsyncFaults, CatalogueFetchKilledMidwayLeavesATemporaryThatTheNextFetchRemoves) {
    const QByteArray big = BigCatalogue();
    TestDir server;
    QDir().mkpath(Daemon.UpdateRoot() + "/Orvelan");
    ASSERT_TRUE(
        QFile::copy(server.Write("postavke.xml", big), Daemon.UpdateRoot() + "/Orvelan/postavke.xml"));
    Local.Write("postavke.xml", kSsoCatalogue);
    TestDir settingsDir;
    TSettings settings({settingsDir.File("u.xml"), settingsDir.File("a.xml")});
    // The request's destination is relative, which is why the current folder is switched to Local
    // around both runs.
    const TSyncRequest request = CatalogueSyncRequest(settings, "/opt/Orvelan");

    const QString previous = QDir::currentPath();
    QDir::setCurrent(Local.Path());
    // Every rsync process of ours dies at once, as in a power cut: nobody removes the temporary file.
    bool killed = false;
    Sync(request.Rsync_parameters + " --bwlimit=1m", request.ApplicationDirectory, request.Destination,
         [&](TRun&, int position) {
             if (position > 0 && !killed) {
                 const QList<long> server = ProcessesBelow(Daemon.Pid()) << Daemon.Pid();
                 for (const long pid : ProcessesBelow(::getpid()))
                     if (!server.contains(pid))
                         ::kill(static_cast<pid_t>(pid), SIGKILL);
                 killed = true;
             }
         });
    const QStringList left = CatalogueTemporaries(Local.Path());
    // The size is taken before RemoveStaleTemporaries runs, because that call is expected to
    // delete the file.
    const qint64 written = left.isEmpty() ? 0 : QFileInfo(Local.File(left[0])).size();
    RemoveStaleTemporaries(request);
    auto next = Sync(request.Rsync_parameters, request.ApplicationDirectory, request.Destination);
    // The folder is restored before any ASSERT, since a failing ASSERT returns at once and would
    // leave later tests in the wrong folder.
    QDir::setCurrent(previous);

    ASSERT_TRUE(killed) << "the fetch ended before rsync could be killed";
    ASSERT_EQ(left.size(), 1) << "rsync left no temporary file: " << left.join(' ').toStdString();
    EXPECT_GT(written, 0) << "nothing of the catalogue was written";
    EXPECT_FALSE(next->Session->Failed()) << next->Session->ErrorOutput().Lines().join('\n').toStdString();
    EXPECT_TRUE(CatalogueTemporaries(Local.Path()).isEmpty());
    // After the cleanup and a full second fetch, the small catalogue written before is replaced by
    // the whole big one.
    EXPECT_EQ(TestDir::Read(Local.File("postavke.xml")), big);
}

TEST_F(RsyncFaults, ServerGoneDuringTheCatalogueFetchIsReportedAndTheStartGoesOn) {
    const QByteArray big = BigCatalogue();
    TestDir server;
    QDir().mkpath(Daemon.UpdateRoot() + "/Orvelan");
    ASSERT_TRUE(
        QFile::copy(server.Write("postavke.xml", big), Daemon.UpdateRoot() + "/Orvelan/postavke.xml"));

    // The launcher's folder already holds the catalogue of the last start; the fetch is the start-up's own.
    const QString here = Local.Path();
    Local.Write("postavke.xml", kSsoCatalogue);
    TestDir settingsDir;
    TSettings settings({settingsDir.File("u.xml"), settingsDir.File("a.xml")});
    const TSyncRequest request = CatalogueSyncRequest(settings, "/opt/Orvelan");
    // These checks pin the shape of the request that the session below is given: one file fetched
    // into the current folder.
    ASSERT_EQ(request.ApplicationDirectory, "Orvelan/postavke.xml");
    ASSERT_EQ(request.Destination, ".");

    bool gone = false;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(here);
    auto r = Sync(request.Rsync_parameters + " --bwlimit=1m", request.ApplicationDirectory,
                  request.Destination, [&](TRun&, int position) {
                      if (position > 0 && !gone) {
                          // The daemon and the process serving this connection vanish.
                          const QList<long> servers = ProcessesBelow(Daemon.Pid());
                          Daemon.Stop();
                          for (const long pid : servers)
                              ::kill(static_cast<pid_t>(pid), SIGKILL);
                          gone = true;
                      }
                  });
    QDir::setCurrent(previous);
    ASSERT_TRUE(gone) << "the fetch ended before the server could be stopped";
    EXPECT_TRUE(r->Session->GotErrors());
    // Exactly one report is expected; its first line is a fixed heading ended by CRLF, and it must
    // name rsync.
    ASSERT_EQ(r->View->Reports.size(), 1);
    EXPECT_TRUE(r->View->Reports[0].startsWith(QString::fromUtf8("Ažuriranje nije uspjelo\r\n")))
        << r->View->Reports[0].toStdString();
    EXPECT_TRUE(r->View->Reports[0].contains("rsync")) << r->View->Reports[0].toStdString();

    // The start goes on with whatever catalogue is on disk: the old one or the new one, whole.
    TdmMain main(settings, here + "/postavke.xml");
    try {
        main.ReloadCompanies();
    } catch (const Exception& e) {
        FAIL() << "a failed fetch left a catalogue that cannot be read: " << e.what();
    }
    EXPECT_TRUE(main.SSO());
    EXPECT_GT(main.Companies().Count(), 0);
}

// --- start-up -------------------------------------------------------------------------------------

// The start-up with the real modules; the window's own steps (look, lists, dialogs) only recorded.
class TRealSteps : public TStartupSteps {
public:
    // Dir is held by reference and must outlive the steps; Settings and Main stay empty until the
    // sequence calls CreateSettings and CreateCatalogue.
    TestDir& Dir;
    bool CtrlShift = false;
    QStringList Errors, Calls;
    std::unique_ptr<TSettings> Settings;
    std::unique_ptr<TdmMain> Main;

    explicit TRealSteps(TestDir& dir) : Dir(dir) {}
    // The user file lies under a "user" subfolder of Dir, the same layout that
    // WriteCompleteSettings writes.
    void CreateSettings() override {
        Settings = std::make_unique<TSettings>(
            TSettingsLocations{Dir.File("user/postavke_lokalno.xml"), Dir.File("settings.xml")});
    }
    void CreateCatalogue() override { Main = std::make_unique<TdmMain>(*Settings, Dir.File("postavke.xml")); }
    void ApplySkin() override {}
    void ShowFontSize() override {}
    void ResetApplicationMap() override {}
    // Only the four connection values from the settings are passed to the sequence's own check.
    bool ConnectionIncomplete() override {
        return TStartupSequence::ConnectionIncomplete(Settings->RsyncServer(), Settings->RsyncModule(),
                                                      Settings->RsyncUserName(), Settings->RsyncPassword());
    }
    // The call is recorded and then aborted with EAbort in place of a dialog.
    void ShowRsyncParameters() override {
        Calls << "RsyncParameters";
        throw EAbort();
    }
    // In offline mode nothing is fetched, and the catalogue already on disk is what
    // ReloadCompanies reads next.
    void GetPostavke() override {
        Calls << "GetPostavke";
        if (Settings->OfflineMode())
            return;
        const TSyncRequest request = CatalogueSyncRequest(*Settings, Dir.Path());
        TView view;
        TSyncSession session(view);
        view.Session = &session;
        session.SetRsync_exe(request.Rsync_exe);
        session.SetRsync_parameters(request.Rsync_parameters);
        session.SetBaseSource(request.BaseSource);
        session.SetApplicationDirectory(request.ApplicationDirectory);
        session.SetDestination(request.Destination);
        // The request's environment replaces the session's list whole rather than being appended
        // to it.
        session.Rsync_environment() = request.Rsync_environment;
        session.Run();
        // The fetch runs to its end inside this step; the result is not checked here and only
        // shows in what the later steps read.
        SpinUntil([&] { return view.Closes > 0; });
    }
    void ReloadCompanies() override {
        Calls << "ReloadCompanies";
        Main->ReloadCompanies();
    }
    void FillCompanyList() override { Calls << "FillCompanyList"; }
    void ExecuteLogin() override {
        // Login is recorded only for a catalogue without single sign-on.
        if (!Main->SSO())
            Calls << "Login";
    }
    // An empty name after "Select:" is recorded both when no catalogue object exists and when it
    // has no current company.
    void SelectCurrentCompany() override { Calls << "Select:" + (Main ? Main->CompanyName() : QString()); }
    bool IsCtrlShiftDown() override { return CtrlShift; }
    void ShowError(const QString& message) override { Errors << message; }
};

// A failing ASSERT here returns only from this helper; the calling test goes on.
void WriteCompleteSettings(TestDir& dir, bool offline) {
    TSettings s({dir.File("user/postavke_lokalno.xml"), dir.File("settings.xml")});
    s.SetRsyncServer("127.0.0.1");
    s.SetRsyncModule("verdina");
    s.SetRsyncUserName("orvelan");
    s.SetRsyncPassword("Lozinka-7");
    s.SetOfflineMode(offline);
    // Saving must write the application file; the user file may be written or left alone but must
    // not fail.
    const TSaveOutcome saved = s.DataModuleDestroy();
    ASSERT_EQ(saved.App, TSaveOutcome::Result::Written) << saved.AppError.toStdString();
    ASSERT_NE(saved.User, TSaveOutcome::Result::Failed) << saved.UserError.toStdString();
}

TEST(StartupFaults, NoRsyncShowsTheErrorAndEndsUnlessCtrlShiftIsHeld) {
    for (const bool ctrlShift : {false, true}) {
        SCOPED_TRACE(ctrlShift ? "Ctrl+Shift held" : "no keys held");
        TestDir dir;
        WriteCompleteSettings(dir, false);
        dir.Write("postavke.xml", kSsoCatalogue);
        TRealSteps steps(dir);
        steps.CtrlShift = ctrlShift;

        // Neither the launcher's folder nor the search path holds an rsync.
        TestDir emptyBin;
        // PATH and the current folder are saved here and restored right after the run, before any
        // ASSERT can return early.
        const QByteArray path = qgetenv("PATH");
        const QString here = QDir::currentPath();
        // PATH holds only an empty folder and the current folder has no rsync, so the lookup
        // cannot find one.
        qputenv("PATH", QFile::encodeName(emptyBin.Path()));
        QDir::setCurrent(dir.Path());
        const auto outcome = TStartupSequence::Run(steps);
        QDir::setCurrent(here);
        qputenv("PATH", path);

        ASSERT_EQ(steps.Errors.size(), 1);
        EXPECT_TRUE(steps.Errors[0].startsWith(QString::fromUtf8("Program \"rsync\" nije pronađen")))
            << steps.Errors[0].toStdString();
        EXPECT_FALSE(steps.Calls.contains("ReloadCompanies")) << "start-up stops at the failed step";
        // Holding Ctrl+Shift turns the same failure from ending the program into carrying on.
        EXPECT_EQ(outcome, ctrlShift ? TStartupSequence::Outcome::Run : TStartupSequence::Outcome::Terminate);
        // Even after the failed step, the last recorded call is the company selection.
        EXPECT_EQ(steps.Calls.last(), "Select:") << "the company list is synchronised in every case";
    }
}

TEST(StartupFaults, GarbageCatalogueNamesTheFileAndThePosition) {
    struct Case {
        const char* name;
        QByteArray bytes;
        // Each pattern starts with the catalogue's file name, a line and a column, then at least
        // one character of the reason.
        const char* where; // file:line:column, then the reason
    } cases[] = {
        {"binary", QByteArray("\x50\x4B\x03\x04\x14\x00\x00\x00", 8) + RandomBytes(64),
         R"(^postavke\.xml:1:1: \S)"},
        {"cut off", kSsoCatalogue.left(kSsoCatalogue.indexOf("<application>") + 5),
         R"(^postavke\.xml:[23]:\d+: \S)"},
        {"unmatched end tag", "<postavke>\n<company>\n<firma>A</firma>\n</grupa>\n</postavke>",
         R"(^postavke\.xml:4:\d+: \S)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir dir;
        // Offline mode skips the fetch, so the garbage written below is exactly what gets parsed.
        WriteCompleteSettings(dir, true);
        dir.Write("postavke.xml", c.bytes);
        TRealSteps steps(dir);
        EXPECT_EQ(TStartupSequence::Run(steps), TStartupSequence::Outcome::Terminate);
        ASSERT_EQ(steps.Errors.size(), 1);
        EXPECT_TRUE(QRegularExpression(c.where).match(steps.Errors[0]).hasMatch())
            << steps.Errors[0].toStdString();
        // A parse error ends the start before the company list is filled.
        EXPECT_FALSE(steps.Calls.contains("FillCompanyList"));
    }
}

// --- settings -------------------------------------------------------------------------------------

TEST(SettingsFaults, UnwritableUserFolderLosesOnlyTheUserValues) {
    TestDir dir;
    // The per-user file's folder would have to be created under "blocked", which is made a plain
    // file on the next line.
    const TSettingsLocations places{dir.File("blocked/Kalmo/postavke_lokalno.xml"), dir.File("settings.xml")};
    // A file where the per-user folder should be: no write can go there, whoever runs the test.
    dir.Write("blocked", "not a folder");
    {
        TSettings s(places);
        s.SetFontSize(14);
        s.SetSelectedCompany("Primjer d.d.");
        s.SetRsyncModule("verdina");
        const TSaveOutcome saved = s.DataModuleDestroy();
        // The user save fails with a message, while the application file is still written.
        EXPECT_EQ(saved.User, TSaveOutcome::Result::Failed);
        EXPECT_FALSE(saved.UserError.isEmpty());
        EXPECT_EQ(saved.App, TSaveOutcome::Result::Written) << saved.AppError.toStdString();
    }
    TSettings again(places);
    EXPECT_EQ(again.RsyncModule(), "verdina");
    // With the user file never written, the font size reads back as the default 12 and the
    // selected company as empty.
    EXPECT_EQ(again.FontSize(), 12) << "the user value is lost, not half-kept";
    EXPECT_EQ(again.SelectedCompany(), "");
    // The failed save does not touch the file that stood in its way.
    EXPECT_EQ(TestDir::Read(dir.File("blocked")), "not a folder");
}

#ifdef ORVELANCTL
TEST(SettingsFaults, WriteCutOffByAFileSizeLimitLeavesTheOldFile) {
    struct Case {
        const char* name;
        // The soft limit is crossed either with SIGXFSZ ignored or with its default action.
        bool ignoreSignal; // ignored: write() fails with EFBIG; default: the process dies of SIGXFSZ
    } cases[] = {{"write fails", true}, {"process killed", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir dir;
        WriteCompleteSettings(dir, false);
        const QString file = dir.File("settings.xml");
        const QByteArray before = TestDir::Read(file);
        // The old file is over 200 bytes, so even rewriting it unchanged would break the 128-byte
        // limit set below.
        ASSERT_GT(before.size(), 200);

        QProcess ctl;
        ctl.setProgram(QStringLiteral(ORVELANCTL));
        // The 4000-character value makes the new file far larger than the limit.
        ctl.setArguments({"settings", "set", "RsyncExtraParameters=" + QString(4000, 'x'), "--app-file", file,
                          "--user-file", dir.File("user/postavke_lokalno.xml")});
        const bool ignore = c.ignoreSignal;
        // The modifier runs in the child before it executes the program, so only the tool is
        // limited to 128-byte files, not the test process.
        ctl.setChildProcessModifier([ignore] {
            const rlimit limit{128, 128};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::signal(SIGXFSZ, ignore ? SIG_IGN : SIG_DFL);
        });
        ctl.start();
        ASSERT_TRUE(ctl.waitForFinished(60000));
        // A crash, which is what the default SIGXFSZ action gives, or any nonzero exit code counts
        // as a reported failure.
        const bool failed = ctl.exitStatus() == QProcess::CrashExit || ctl.exitCode() != 0;
        EXPECT_TRUE(failed) << "a cut-off write must not report success: "
                            << ctl.readAllStandardOutput().data();
        if (c.ignoreSignal) {
            EXPECT_FALSE(ctl.readAllStandardError().trimmed().isEmpty()) << "the failure is reported";
        }
        // The settings file must keep its old bytes exactly, and it must still read back the
        // module that was saved before.
        EXPECT_EQ(TestDir::Read(file), before) << "the old file stays whole";
        try {
            EXPECT_EQ(TSettings({dir.File("user/postavke_lokalno.xml"), file}).RsyncModule(), "verdina");
        } catch (const Exception& e) {
            ADD_FAILURE() << "the settings file no longer reads: " << e.what();
        }
    }
}
#endif

} // namespace
