#include "ConsoleStrings.h"
#include "SyncSession.h"
#include "SyncTestApp.h"
#include "TempDir.h"

#include "Exception.h"
#include "platform.h"

#include <QCoreApplication>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <atomic>
#include <mutex>
#include <sys/stat.h>

static ::testing::Environment* const QtApp = ::testing::AddGlobalTestEnvironment(new TQtAppEnvironment);

namespace {

const QString Launcher =
    QStringLiteral("--contimeout=10 --exclude=*.filepart --copy-links --times --omit-dir-times "
                   "--recursive --inplace --compress --verbose --stats --human-readable "
                   "--info=progress2");

// Records what the session asks of its window; a close is checked with the close question, as a window does.
class TFakeView : public TSyncView {
public:
    TSyncSession* Session = nullptr;
    QStringList Calls;
    QStringList Reports;
    int Closes = 0;
    bool CloseAllowed = false;
    std::function<bool()> Answer = [] { return false; };
    std::function<void()> OnReport;

    void ShowConsole() override { Calls << "show"; }
    void SetProgressMarquee(bool running) override { Calls << (running ? "marquee on" : "marquee off"); }
    void SetProgress(int position, const QString& text) override {
        Calls << QStringLiteral("bar %1 %2").arg(position).arg(text);
    }
    void SetLabel(const QString& text) override { Calls << "label " + text; }
    void SetBusyCursor(bool busy) override { Calls << (busy ? "busy" : "idle"); }
    bool ConfirmStop(const QString& question) override {
        Calls << "ask " + question;
        return Answer();
    }
    void ShowFailureReport(const QString& text) override {
        Reports << text;
        if (OnReport)
            OnReport();
    }
    void CloseConsole() override {
        ++Closes;
        CloseAllowed = Session->CloseQuery();
    }
};

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        View.Session = &Session;
        Session.SetMarkFolder(Dir.File("user"));
        Session.SetPermissionReset([this](const QString& dir) {
            std::lock_guard<std::mutex> lock(ResetMutex);
            Resets << dir;
        });
    }

    // A run of the scripted child; steps go in as the parameter text.
    void StartChild(const QStringList& steps, const QString& destination) {
        Session.SetRsync_exe(QStringLiteral(SCRIPTED_CHILD));
        Session.SetRsync_parameters(steps.join(' '));
        Session.SetBaseSource(QStringLiteral("u@h::m/"));
        Session.SetApplicationDirectory(QStringLiteral("App/"));
        Session.SetDestination(destination);
        Session.Run();
    }
    void RunChild(const QStringList& steps, const QString& destination) {
        StartChild(steps, destination);
        ASSERT_TRUE(SpinUntil([this] { return View.Closes > 0; }));
    }
    bool Marked() const { return QFile::exists(Session.MarkFile()); }

    TFakeView View;
    TSyncSession Session{View};
    std::mutex ResetMutex;
    QStringList Resets;
    TestDir Dir;
};

TEST_F(SessionTest, ProgressTakesTheFirstDigitsBeforeAPercentSign) {
    struct Case {
        QString text;
        int position;
        QString barText;
    } cases[] = {
        {"      1,048,576  45%   10.00MB/s    0:00:01 (xfr#3, to-chk=2/9)", 45, "45 %"},
        {"App/report_50%.pdf", 50, "50 %"},
        {"150%", 100, "150 %"},
        {"99999999999% overflow keeps the current position", 100, "100 %"},
        {"% alone, then 30%", 30, "30 %"},
        {"7% then 9%", 7, "7 %"},
        {"no percent here", 7, "7 %"},
    };
    for (const Case& c : cases) {
        Session.HandleOutputLine(c.text.toUtf8(), true);
        EXPECT_EQ(Session.ProgressPosition(), c.position) << c.text.toStdString();
        EXPECT_EQ(Session.ProgressText(), c.barText) << c.text.toStdString();
        EXPECT_FALSE(Session.ProgressMarquee());
    }
}

TEST_F(SessionTest, TransferredFilesComeFromTheStatistics) {
    struct Case {
        QString text;
        int count;
    } cases[] = {
        {"Number of regular files transferred: 12", 12},
        {"Number of regular files transferred: 10,000", 10000},
        {"Number of regular files transferred: 1,2345", 1234},
        {"Number of regular files transferred: 99999999999", 0},
    };
    for (const Case& c : cases) {
        Session.HandleOutputLine(c.text.toUtf8(), true);
        EXPECT_EQ(Session.TransferredFiles(), c.count) << c.text.toStdString();
    }
}

TEST_F(SessionTest, TranscriptsReplaceTheLastEntryUnlessANewLineStarts) {
    Session.HandleOutputLine("a", false); // empty transcript: appended
    Session.HandleOutputLine("b", true);
    Session.HandleOutputLine("bc", false);
    EXPECT_EQ(Session.ConsoleOutput().Lines(), (QStringList{"a", "bc"}));
    Session.ClearConsoleOutput();
    EXPECT_TRUE(Session.ConsoleOutput().IsEmpty());
    EXPECT_FALSE(Session.GotErrors());

    Session.HandleErrorLine("rsync error: x", true);
    Session.HandleErrorLine("", true);
    EXPECT_EQ(Session.ErrorOutput().Lines(), (QStringList{"rsync error: x", ""}));
    // The label shows trimmed non-empty texts only.
    Session.FlushView();
    EXPECT_EQ(View.Calls.filter("label").last(), "label rsync error: x");
}

TEST_F(SessionTest, WindowGetsTheLatestProgressAndLabelAFewTimesASecond) {
    Session.HandleOutputLine("file_a", true);
    Session.HandleOutputLine("  10  40%", true);
    Session.HandleOutputLine("  20  60%", false);
    Session.HandleOutputLine(" \t ", false); // blank: the label keeps the text before it
    EXPECT_EQ(Session.ProgressPosition(), 60) << "the session itself is always current";
    ASSERT_TRUE(SpinUntil([this] { return !View.Calls.filter("label").isEmpty(); }));
    EXPECT_EQ(View.Calls, (QStringList{"marquee off", "bar 60 60 %", "label 20  60%"}));

    View.Calls.clear();
    Session.HandleErrorLine("rsync: fail", true);
    Session.FlushView();
    Session.FlushView();
    EXPECT_EQ(View.Calls, (QStringList{"label rsync: fail"})) << "nothing new, nothing sent again";
}

TEST_F(SessionTest, DecoderKnowsTheDesignedAndTheLinuxTexts) {
    struct Case {
        QString text;
        QString message;
    } cases[] = {
        {"rsync: getaddrinfo: nohost.example 873: hostname nor servname provided, or not known",
         "Server \"nohost.example\" ne postoji"},
        {"rsync: failed to connect to srv: Connection timed out (116)",
         "Server \"srv\" se ne javlja u zadanom vremenu"},
        {"@ERROR: Unknown module 'apps'", "Modul \"apps\" ne postoji"},
        {"@ERROR: auth failed on module apps", "Nije uspjela prijava na modul \"apps\""},
        {"rsync: change_dir \"/Merged/Update/X\" (in apps) failed: No such file or directory (2)",
         "Ne postoji udaljeni direktorij \"/Merged/Update/X\" u modulu \"apps\""},
        {"rsync: getaddrinfo: nohost.invalid 873: Name or service not known",
         "Server \"nohost.invalid\" ne postoji"},
        {"rsync: [Receiver] failed to connect to 10.255.0.1 (10.255.0.1): Connection timed out (110)",
         "Server \"10.255.0.1\" se ne javlja u zadanom vremenu"},
        {"rsync: [sender] change_dir \"/Merged/Update/X\" (in apps) failed: No such file or directory (2)",
         "Ne postoji udaljeni direktorij \"/Merged/Update/X\" u modulu \"apps\""},
        {"rsync: [sender] change_dir \"/Merged/Update/A B\" (in apps) failed: No such file or directory (2)",
         ""},
        {"rsync: [Receiver] failed to connect to h (1.2.3.4): Connection refused (111)", ""},
        {"@ERROR: auth failed on module %s", "Nije uspjela prijava na modul \"%s\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Session.DecodeError(c.text), c.message) << c.text.toStdString();
}

TEST_F(SessionTest, FirstDecodedFailureStaysAndTheReportListsEveryErrorLine) {
    Session.HandleErrorLine("@ERROR: auth failed on module apps", true);
    Session.HandleErrorLine("@ERROR: Unknown module 'other'", true);
    Session.HandleErrorLine("", true);
    EXPECT_EQ(Session.KnownError(), "Nije uspjela prijava na modul \"apps\"");
    EXPECT_EQ(Session.FailureReport(), QString::fromUtf8("Ažuriranje nije uspjelo\r\n"
                                                         "Nije uspjela prijava na modul \"apps\"\r\n\r\n"
                                                         "@ERROR: auth failed on module apps\r\n"
                                                         "@ERROR: Unknown module 'other'\r\n\r\n"));
}

TEST_F(SessionTest, BlankStandardErrorStillCountsAsFailure) {
    Session.HandleErrorLine("   \t", true);
    Session.FlushView();
    EXPECT_TRUE(Session.GotErrors());
    EXPECT_TRUE(Session.KnownError().isEmpty());
    EXPECT_EQ(Session.FailureReport(), QString::fromUtf8("Ažuriranje nije uspjelo\r\n\r\n\r\n   \t\r\n"));
    EXPECT_TRUE(View.Calls.filter("label").isEmpty());
}

TEST(SyncSessionText, WithoutUpdateOptionDropsOnlyTheUpdate) {
    struct Case {
        QString in;
        QStringList words;
    } cases[] = {
        {Launcher + " --update", QProcess::splitCommand(Launcher)},
        {"-avu --delete", {"-av", "--delete"}},
        {"-u -r", {"-r"}},
        {"--chmod=u+w \"--exclude=a b\" --update", {"--chmod=u+w", "--exclude=a b"}},
        {"\"--out-format=%n \"\"\"x\"\"\"\" -u", {"--out-format=%n \"x\""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QProcess::splitCommand(TSyncSession::WithoutUpdateOption(c.in)), c.words)
            << c.in.toStdString();
    // Nothing to drop: the text stays exactly as written.
    EXPECT_EQ(TSyncSession::WithoutUpdateOption(Launcher + "  --x"), Launcher + "  --x");
}

TEST_F(SessionTest, SourceAndDestinationFolders) {
    Session.SetBaseSource("user@srv::mod/");
    Session.SetApplicationDirectory("Orvelan/postavke.xml");
    EXPECT_EQ(Session.ComposeSource(), "user@srv::mod//Merged/Update/Orvelan/postavke.xml");
    for (const char* d : {".", "./", ""}) {
        Session.SetDestination(d);
        EXPECT_EQ(Session.DestinationDirectory(), QDir::currentPath()) << d;
    }
    Session.SetDestination("../Apps/Ledger/");
    EXPECT_EQ(Session.DestinationDirectory(), QDir::cleanPath(QDir::currentPath() + "/../Apps/Ledger"));
}

TEST_F(SessionTest, CleanRunMovesThroughThePhasesAndClosesWithoutReport) {
    const QString dest = Dir.File("app");
    Session.SetIcaclsPermissions(true);
    EXPECT_EQ(Session.Phase(), TSyncPhase::spReady);
    StartChild({Emit("out", "receiving file list\n"), "sleep:100", Emit("out", "  10  40%\r  20  100%\n")},
               dest);
    EXPECT_EQ(Session.Phase(), TSyncPhase::spConnectingStandard);
    EXPECT_TRUE(Marked()) << "the destination is marked while rsync runs";
    ASSERT_TRUE(SpinUntil([this] { return View.Closes > 0; }));

    EXPECT_EQ(Session.Phase(), TSyncPhase::spSyncingStandard);
    EXPECT_EQ(Session.ProgressPosition(), 100);
    EXPECT_TRUE(View.Reports.isEmpty());
    EXPECT_EQ(View.Closes, 1);
    EXPECT_TRUE(View.CloseAllowed);
    EXPECT_EQ(Session.ExitCode(), 0u);
    EXPECT_FALSE(Marked());
    // The destination did not exist before the run: only the reset after it ran.
    EXPECT_EQ(Resets, QStringList{QDir::cleanPath(dest)});
    EXPECT_EQ(View.Calls.mid(0, 3), (QStringList{"show", "marquee on", "bar 0 Spajanje..."}));
    EXPECT_EQ(View.Calls.filter(QRegularExpression("busy|idle")), (QStringList{"busy", "idle"}));
}

TEST_F(SessionTest, StandardErrorGivesTheReportAndKeepsTheMark) {
    const QString dest = Dir.File("app");
    RunChild({Emit("err", "@ERROR: Unknown module 'nope'\n")}, dest);
    ASSERT_EQ(View.Reports.size(), 1);
    EXPECT_EQ(View.Reports[0],
              QString::fromUtf8("Ažuriranje nije uspjelo\r\nModul \"nope\" ne postoji\r\n\r\n"
                                "@ERROR: Unknown module 'nope'\r\n\r\n"));
    EXPECT_TRUE(Marked());
    EXPECT_TRUE(Resets.isEmpty()) << "permission reset is off";
}

TEST_F(SessionTest, MarkedDestinationRunsWithoutUpdateUntilACleanRun) {
    const QString dest = Dir.File("app");
    struct Case {
        QStringList steps;
        bool markAfter;
    } cases[] = {
        {{"exit:3"}, true},                      // non-zero exit: still incomplete
        {{"signal:9"}, true},                    // killed from outside
        {{Emit("err", "warning\n")}, true},      // anything on standard error
        {{"args", "--update", "exit:0"}, false}, // clean: cleared
    };
    bool first = true;
    for (const Case& c : cases) {
        TFakeView view;
        TSyncSession session(view);
        view.Session = &session;
        session.SetMarkFolder(Dir.File("user"));
        session.SetRsync_exe(QStringLiteral(SCRIPTED_CHILD));
        session.SetRsync_parameters(c.steps.join(' '));
        session.SetDestination(dest);
        session.Run();
        ASSERT_TRUE(SpinUntil([&] { return view.Closes > 0; }));
        EXPECT_EQ(session.Repairing(), !first);
        EXPECT_EQ(QFile::exists(session.MarkFile()), c.markAfter) << c.steps.join(' ').toStdString();
        if (c.steps.contains("args")) {
            EXPECT_TRUE(session.ConsoleOutput().Lines().contains("[args]"));
            EXPECT_FALSE(session.ConsoleOutput().Lines().contains("[--update]"));
        }
        first = false;
    }
    EXPECT_TRUE(QDir(dest).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        << "nothing of the mark lands in the destination";
}

TEST_F(SessionTest, StartFailureReachesTheCallerAndLeavesNoMark) {
    const QString dest = Dir.File("app");
    Session.SetRsync_exe(Dir.File("no-rsync-here"));
    Session.SetDestination(dest);
    EXPECT_THROW(Session.Run(), Exception);
    EXPECT_FALSE(Marked());
    QCoreApplication::processEvents();
    EXPECT_EQ(View.Closes, 0);
}

TEST_F(SessionTest, CloseQuestionNoKeepsRunningYesStopsAndClosesAfterTermination) {
    const QString dest = Dir.File("app");
    StartChild({Emit("out", "working\n"), "wait"}, dest);
    ASSERT_TRUE(SpinUntil([this] { return Session.ConsoleOutput().Lines().contains("working"); }));

    View.Answer = [] { return false; };
    EXPECT_FALSE(Session.CloseQuery());
    EXPECT_TRUE(Session.Runner().IsRunning());
    EXPECT_EQ(View.Calls.filter("ask").last(), QString::fromUtf8("ask RSync se još izvršava. Zaustaviti?"));

    View.Answer = [] { return true; };
    EXPECT_FALSE(Session.CloseQuery()) << "the window stays until the run has ended";
    ASSERT_TRUE(SpinUntil([this] { return View.Closes > 0; }));
    EXPECT_EQ(Session.ExitCode(), 0u);
    EXPECT_TRUE(Session.Stopped());
    EXPECT_TRUE(View.Reports.isEmpty());
    EXPECT_TRUE(Marked()) << "a stopped run is not complete although rsync gave 0";
    EXPECT_EQ(View.Closes, 1);
}

TEST_F(SessionTest, NoCloseWhileTheTerminationHandlingRuns) {
    const QString dest = Dir.File("app");
    bool allowedDuringReport = true;
    View.OnReport = [&] { allowedDuringReport = Session.CloseQuery(); };
    RunChild({Emit("err", "boom\n")}, dest);
    EXPECT_FALSE(allowedDuringReport);
    EXPECT_EQ(View.Closes, 1);
    EXPECT_TRUE(View.CloseAllowed);
}

TEST_F(SessionTest, RunEndingWhileTheQuestionIsAskedFinishesAfterTheAnswer) {
    const QString dest = Dir.File("app");
    StartChild({Emit("out", "x\n"), "sleep:300"}, dest);
    View.Answer = [this] {
        // The user is slow: rsync ends while the question is still on screen.
        EXPECT_TRUE(SpinUntil([this] { return Session.ExitCode().has_value(); }));
        EXPECT_EQ(View.Closes, 0);
        return true;
    };
    EXPECT_FALSE(Session.CloseQuery());
    EXPECT_FALSE(Session.Stopped());
    ASSERT_TRUE(SpinUntil([this] { return View.Closes > 0; }));
    EXPECT_EQ(View.Closes, 1);
    EXPECT_FALSE(Marked());
}

TEST_F(SessionTest, NonZeroExitIsAFailureExplainedInTheReport) {
    const QString head = QString::fromUtf8("Ažuriranje nije uspjelo\r\n");
    struct Case {
        QStringList steps;
        std::uint32_t exitCode;
        QString report;
    } cases[] = {
        {{"exit:12"},
         12,
         QString::fromUtf8("RSync je završio s greškom 12: greška u toku podataka protokola\r\n\r\n")},
        {{"signal:9"}, 137, QString::fromUtf8("RSync je prekinut signalom 9\r\n\r\n")},
        {{"exit:77"}, 77, QString::fromUtf8("RSync je završio s greškom 77\r\n\r\n")},
        // An undecoded error line: the exit code says it in words, rsync's text follows.
        {{Emit("err", "rsync: connection unexpectedly closed\n"), "exit:12"},
         12,
         QString::fromUtf8("RSync je završio s greškom 12: greška u toku podataka protokola\r\n\r\n"
                           "rsync: connection unexpectedly closed\r\n\r\n")},
        // A decoded one: it stays on the second line, the exit code below it.
        {{Emit("err", "@ERROR: auth failed on module m\n"), "exit:5"},
         5,
         QString::fromUtf8(
             "Nije uspjela prijava na modul \"m\"\r\nRSync je završio s greškom 5: greška pri "
             "pokretanju komunikacije s poslužiteljem\r\n\r\n@ERROR: auth failed on module m\r\n\r\n")},
        // Standard error alone, as before.
        {{Emit("err", "warning\n")}, 0, QString::fromUtf8("\r\n\r\nwarning\r\n\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps.join(' ').toStdString());
        TFakeView view;
        TSyncSession session(view);
        view.Session = &session;
        session.SetMarkFolder(Dir.File("user"));
        session.SetRsync_exe(QStringLiteral(SCRIPTED_CHILD));
        session.SetRsync_parameters(c.steps.join(' '));
        session.SetDestination(Dir.File("app"));
        session.Run();
        ASSERT_TRUE(SpinUntil([&] { return view.Closes > 0; }));
        EXPECT_EQ(session.ExitCode(), c.exitCode);
        EXPECT_TRUE(session.Failed());
        EXPECT_EQ(view.Reports, QStringList{head + c.report});
        EXPECT_TRUE(QFile::exists(session.MarkFile()));
    }
    // Every code rsync documents has its words.
    for (const std::uint32_t code : {1, 2, 3, 4, 5, 6, 10, 11, 12, 13, 14, 20, 21, 22, 23, 24, 25, 30, 35})
        EXPECT_NE(
            ConsoleStrings::ExitText(code, 0),
            ConsoleStrings::LoadStr(ConsoleStrings::sExitCodeOther).replace("%s", QString::number(code)))
            << code;
}

TEST_F(SessionTest, StopEndsTheRunAsTheStopQuestionDoesAndKeepsTheMark) {
    StartChild({Emit("out", "working\n"), "wait"}, Dir.File("app"));
    ASSERT_TRUE(SpinUntil([this] { return Session.ConsoleOutput().Lines().contains("working"); }));
    Session.Stop();
    ASSERT_TRUE(SpinUntil([this] { return View.Closes > 0; }));
    EXPECT_TRUE(Session.Stopped());
    EXPECT_FALSE(Session.Failed());
    EXPECT_TRUE(View.Reports.isEmpty());
    EXPECT_TRUE(Marked());
    EXPECT_TRUE(View.Calls.filter("ask").isEmpty()) << "nobody is asked";
    Session.Stop(); // after the end: nothing to stop

    // Asked before rsync runs: it is stopped as soon as it has started.
    TFakeView early;
    TSyncSession session(early);
    early.Session = &session;
    session.SetRsync_exe(QStringLiteral(SCRIPTED_CHILD));
    session.SetRsync_parameters("wait");
    session.SetDestination(Dir.File("app"));
    session.Stop();
    session.Run();
    ASSERT_TRUE(SpinUntil([&] { return early.Closes > 0; }));
    EXPECT_TRUE(session.Stopped());
}

TEST_F(SessionTest, RemoteFolderThatReadsAsAnOptionIsRefusedBeforeAnythingHappens) {
    for (const char* remote : {"--rsh=sh -c 'id' #/", "-e/"}) {
        Session.SetRsync_exe(QStringLiteral(SCRIPTED_CHILD));
        Session.SetApplicationDirectory(remote);
        Session.SetDestination(Dir.File("app"));
        try {
            Session.Run();
            ADD_FAILURE() << remote << " was not refused";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(),
                      QString::fromUtf8("Neispravan udaljeni direktorij \"%1\": ne smije počinjati "
                                        "znakom \"-\"")
                          .arg(remote));
        }
        EXPECT_FALSE(Session.Runner().IsRunning());
        EXPECT_TRUE(View.Calls.isEmpty()) << "the console was not even shown";
        EXPECT_FALSE(QFileInfo::exists(Dir.File("app"))) << "nor its destination made";
        EXPECT_FALSE(QFileInfo::exists(Dir.File("user")));
    }
}

TEST_F(SessionTest, MarkIsKeptBesideTheUserFileByComposedSourceAndAbsoluteDestination) {
    Session.SetBaseSource("u@h::m/");
    Session.SetApplicationDirectory("App/");
    Session.SetDestination(Dir.File("app"));
    const QString mark = Session.MarkFile();
    EXPECT_TRUE(mark.startsWith(Dir.File("user") + '/')) << mark.toStdString();
    EXPECT_FALSE(mark.startsWith(Dir.File("app")));

    const QString previous = QDir::currentPath();
    QDir::setCurrent(Dir.Path());
    Session.SetDestination("./app/");
    EXPECT_EQ(Session.MarkFile(), mark) << "the same folder, written another way";
    QDir::setCurrent(previous);
    Session.SetDestination(Dir.File("other"));
    EXPECT_NE(Session.MarkFile(), mark);
    Session.SetDestination(Dir.File("app"));
    Session.SetApplicationDirectory("Other/");
    EXPECT_NE(Session.MarkFile(), mark);
    Session.SetMarkFolder(QString());
    EXPECT_TRUE(Session.MarkFile().isEmpty());
}

TEST_F(SessionTest, RunThatCannotWriteItsMarkGoesWithoutUpdateAndInplace) {
    const QString dest = Dir.File("app");
    Dir.Write("app/.orvelan-incomplete", "");
    Session.SetMarkFolder(Dir.Write("blocked", "a file where the folder should be"));
    RunChild({"--inplace", "--update", "args", "exit:0"}, dest);
    EXPECT_TRUE(Session.MarkUnavailable());
    EXPECT_TRUE(Session.Repairing());
    const QStringList args = Session.ConsoleOutput().Lines();
    EXPECT_FALSE(args.contains("[--inplace]")) << args.join(' ').toStdString();
    EXPECT_FALSE(args.contains("[--update]"));
    EXPECT_TRUE(args.contains("[--perms]"));
    EXPECT_TRUE(QFile::exists(dest + "/.orvelan-incomplete")) << "the only record of an earlier cut stays";
}

TEST(SyncSessionText, RepairSetsModesUnlessThePermissionsAreKept) {
    struct Case {
        const char* parameters;
        bool keeps;
    } cases[] = {
        {"--no-p --no-g --chmod=ugo=rwX", false},
        {"-a", true},
        {"-avz", true},
        {"-rtp", true},
        {"--perms", true},
        {"--archive --no-perms", false},
        {"-a --no-p", false},
        {"--no-p -p", true},
        {"-P --progress", false},
        {"--chmod=ugo=rwX --partial", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TSyncSession::PreservesPermissions(c.parameters), c.keeps) << c.parameters;

    struct Mask {
        unsigned mask;
        const char* rule;
    } masks[] = {{022, "g-w,o-w"}, {077, "g-rwx,o-rwx"},       {027, "g-w,o-rwx"}, {002, "o-w"},
                 {0, ""},          {0777, "u-rwx,g-rwx,o-rwx"}};
    for (const Mask& m : masks)
        EXPECT_EQ(TSyncSession::MaskRule(m.mask), m.rule) << m.mask;
}

TEST_F(SessionTest, OverlappingRunsOfOneDestinationKeepTheMark) {
    const QString dest = Dir.File("app");
    TFakeView otherView;
    TSyncSession other(otherView);
    otherView.Session = &other;
    other.SetMarkFolder(Dir.File("user"));
    other.SetRsync_exe(QStringLiteral(SCRIPTED_CHILD));
    other.SetRsync_parameters("sleep:300");
    other.SetBaseSource(QStringLiteral("u@h::m/"));
    other.SetApplicationDirectory(QStringLiteral("App/"));
    other.SetDestination(dest);
    other.Run();
    RunChild({"exit:0"}, dest); // clean, but the other one writes into the same files
    EXPECT_TRUE(Marked());
    ASSERT_TRUE(SpinUntil([&] { return otherView.Closes > 0; }));
    EXPECT_TRUE(Marked()) << "neither of the two may vouch for the folder";

    TFakeView aloneView;
    TSyncSession alone(aloneView);
    aloneView.Session = &alone;
    alone.SetMarkFolder(Dir.File("user"));
    alone.SetRsync_exe(QStringLiteral(SCRIPTED_CHILD));
    alone.SetBaseSource(QStringLiteral("u@h::m/"));
    alone.SetApplicationDirectory(QStringLiteral("App/"));
    alone.SetDestination(dest);
    alone.Run();
    ASSERT_TRUE(SpinUntil([&] { return aloneView.Closes > 0; }));
    EXPECT_TRUE(alone.Repairing());
    EXPECT_FALSE(Marked());
}

TEST_F(SessionTest, EventsKeepFlowingWhileThePermissionsAreReset) {
    // The reset waits for a timer of the UI thread; it would wait in vain if that thread were blocked.
    std::atomic<bool> ticked{false};
    bool sawTick = false;
    Session.SetPermissionReset([&](const QString&) {
        for (int i = 0; i < 500 && !ticked; ++i)
            QThread::msleep(10);
        sawTick = ticked;
    });
    QTimer::singleShot(0, [&] { ticked = true; });
    Session.SetIcaclsPermissions(true);
    RunChild({"exit:0"}, Dir.Path());
    EXPECT_TRUE(sawTick);
}

} // namespace

TEST(Transcript, LinesAcrossBlocksAndReplacementsMatchAPlainList) {
    TTranscript transcript;
    QList<QByteArray> model;
    for (int i = 0; i < 6000; ++i) {
        // Lengths up to 900 bytes fill many blocks; one line is larger than a block.
        const qsizetype length = i == 3000 ? 100000 : (i * 37) % 900;
        const QByteArray line(length, static_cast<char>('a' + i % 26));
        const bool startsOnNewLine = i % 3 != 0;
        transcript.Put(line, startsOnNewLine);
        if (startsOnNewLine || model.isEmpty())
            model.append(line);
        else
            model.last() = line;
        ASSERT_TRUE(transcript.Last() == model.last()) << i;
    }
    EXPECT_EQ(transcript.Count(), model.size());
    QList<QByteArray> read;
    transcript.ForEach([&](QByteArrayView line) { read.append(line.toByteArray()); });
    EXPECT_TRUE(read == model);
    transcript.Clear();
    EXPECT_TRUE(transcript.IsEmpty());
    EXPECT_TRUE(transcript.Lines().isEmpty());
}
