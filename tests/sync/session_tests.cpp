#include "ConsoleStrings.h"
#include "SyncSession.h"
#include "SyncTestApp.h"
#include "TempDir.h"

#include "Exception.h"
#include "platform.h"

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
    QString Marker(const QString& dir) const { return dir + '/' + TSyncSession::IncompleteMarkerName; }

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
    EXPECT_TRUE(QFile::exists(Marker(dest))) << "the destination is marked while rsync runs";
    ASSERT_TRUE(SpinUntil([this] { return View.Closes > 0; }));

    EXPECT_EQ(Session.Phase(), TSyncPhase::spSyncingStandard);
    EXPECT_EQ(Session.ProgressPosition(), 100);
    EXPECT_TRUE(View.Reports.isEmpty());
    EXPECT_EQ(View.Closes, 1);
    EXPECT_TRUE(View.CloseAllowed);
    EXPECT_EQ(Session.ExitCode(), 0u);
    EXPECT_FALSE(QFile::exists(Marker(dest)));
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
    EXPECT_TRUE(QFile::exists(Marker(dest)));
    EXPECT_TRUE(Resets.isEmpty()) << "permission reset is off";
}

TEST_F(SessionTest, MarkedDestinationRunsWithoutUpdateUntilACleanRun) {
    const QString dest = Dir.File("app");
    struct Case {
        QStringList steps;
        bool markAfter;
    } cases[] = {
        {{"exit:3"}, true},                      // non-zero exit: still incomplete
        {{Emit("err", "warning\n")}, true},      // anything on standard error
        {{"args", "--update", "exit:0"}, false}, // clean: cleared
    };
    bool first = true;
    for (const Case& c : cases) {
        TFakeView view;
        TSyncSession session(view);
        view.Session = &session;
        session.SetRsync_exe(QStringLiteral(SCRIPTED_CHILD));
        session.SetRsync_parameters(c.steps.join(' '));
        session.SetDestination(dest);
        session.Run();
        ASSERT_TRUE(SpinUntil([&] { return view.Closes > 0; }));
        EXPECT_EQ(session.Repairing(), !first);
        EXPECT_EQ(QFile::exists(Marker(dest)), c.markAfter) << c.steps.join(' ').toStdString();
        if (c.steps.contains("args")) {
            EXPECT_TRUE(session.ConsoleOutput().Lines().contains("[args]"));
            EXPECT_FALSE(session.ConsoleOutput().Lines().contains("[--update]"));
        }
        first = false;
    }
}

TEST_F(SessionTest, StartFailureReachesTheCallerAndLeavesNoMark) {
    const QString dest = Dir.File("app");
    Session.SetRsync_exe(Dir.File("no-rsync-here"));
    Session.SetDestination(dest);
    EXPECT_THROW(Session.Run(), Exception);
    EXPECT_FALSE(QFile::exists(Marker(dest)));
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
    EXPECT_TRUE(QFile::exists(Marker(dest))) << "a stopped run is not complete although rsync gave 0";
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
    EXPECT_FALSE(QFile::exists(Marker(dest)));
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
