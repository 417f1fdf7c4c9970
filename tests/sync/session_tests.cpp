/*
 * Google Test cases for TSyncSession, its transcripts, its text helpers and its retry policy; most
 * of them run a scripted child program whose steps arrive as the rsync parameter words. TFakeView
 * records each call the session makes on its window as a short string, so tests compare call
 * lists. Its CloseConsole asks the session's CloseQuery, as a window would, so its Session pointer
 * must be set before any run can end. SessionTest wires one session to one fake view, with a mark
 * folder and a permission reset that records folders; table cases that need a fresh session build
 * their own pair. Runs are asynchronous: a test starts one and spins the event loop until the view
 * has been closed once, which marks the end of termination handling.
 */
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
#include <QTest>
#include <QThread>
#include <atomic>
#include <mutex>
#include <sys/stat.h>

// gtest calls SetUp on every registered global environment before the first test, so the Qt
// application object exists for the event-loop spinning, timers and child processes below; the
// static pointer only forces the registration at load time.
static ::testing::Environment* const QtApp = ::testing::AddGlobalTestEnvironment(new TQtAppEnvironment);

namespace {

// A parameter text of the kind a real launch uses; it has no -u or --update, so
// WithoutUpdateOption must leave it unchanged, and with " --update" appended it must give back
// exactly these words.
const QString Launcher =
    QStringLiteral("--contimeout=10 --exclude=*.filepart --copy-links --times --omit-dir-times "
                   "--recursive --inplace --compress --verbose --stats --human-readable "
                   "--info=progress2");

// Records what the session asks of its window; a close is checked with the close question, as a window does.
class TFakeView : public TSyncView {
public:
    // Must point at the session before that session can close the view, since CloseConsole calls
    // CloseQuery through it.
    TSyncSession* Session = nullptr;
    // Every window call in order as a short text, e.g. "bar 60 60 %" for SetProgress(60, "60 %");
    // tests filter it by prefix.
    QStringList Calls;
    QStringList Reports;
    int Closes = 0;
    // Result of the CloseQuery made by the latest CloseConsole; true means the window would really
    // have closed.
    bool CloseAllowed = false;
    // Reply to the stop question; the default No keeps a run going. A test may replace it with a
    // function that spins the event loop, to model a dialog left open.
    std::function<bool()> Answer = [] { return false; };
    // Runs inside ShowFailureReport, so a test can probe the session while its end handling is
    // still in progress.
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
        // Mirrors a window's close event: the session's own close query decides whether the close
        // goes through.
        CloseAllowed = Session->CloseQuery();
    }
    void CloseStopQuestion() override { Calls << "question closed"; }
    void ShowRetryWait(int seconds, const QString& text) override {
        Calls << QStringLiteral("wait %1 ").arg(seconds) + text;
    }
};

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        View.Session = &Session;
        // Mark files go under a "user" folder of the test directory, which is not created here;
        // one test checks that it stays absent when a run is refused.
        Session.SetMarkFolder(Dir.File("user"));
        // Records each folder passed to the permission reset; the list is guarded by a lock so
        // that a reset called from a thread other than the test's can append to it.
        Session.SetPermissionReset([this](const QString& dir) {
            std::lock_guard<std::mutex> lock(ResetMutex);
            Resets << dir;
        });
    }

    // A run of the scripted child; steps go in as the parameter text.
    void StartChild(const QStringList& steps, const QString& destination) {
        // SCRIPTED_CHILD is the program run in rsync's place; its steps arrive as the parameter
        // words, e.g. "exit:5" or "sleep:100".
        Session.SetRsync_exe(QStringLiteral(SCRIPTED_CHILD));
        Session.SetRsync_parameters(steps.join(' '));
        Session.SetBaseSource(QStringLiteral("u@h::m/"));
        Session.SetApplicationDirectory(QStringLiteral("App/"));
        Session.SetDestination(destination);
        // Run returns once the child has been started, or throws when it cannot start; all later
        // results come through events.
        Session.Run();
    }
    void RunChild(const QStringList& steps, const QString& destination) {
        StartChild(steps, destination);
        // View.Closes only rises when the session has finished its end handling and closed the
        // console, so from here on the results are final.
        ASSERT_TRUE(SpinUntil([this] { return View.Closes > 0; }));
    }
    // The same in a session of its own, for a case of a table.
    void RunChildIn(TSyncSession& session, TFakeView& view, const QStringList& steps, const QString& destination) {
        // Unlike StartChild this leaves base source and application directory unset, so every
        // session given the same destination here works with one and the same mark file.
        view.Session = &session;
        session.SetMarkFolder(Dir.File("user"));
        session.SetRsync_exe(QStringLiteral(SCRIPTED_CHILD));
        session.SetRsync_parameters(steps.join(' '));
        session.SetDestination(destination);
        session.Run();
        ASSERT_TRUE(SpinUntil([&] { return view.Closes > 0; }));
    }
    bool Marked() const { return QFile::exists(Session.MarkFile()); }

    TFakeView View;
    // Built with a reference to View, which is declared above it; members are constructed in
    // declaration order, so swapping the two would hand the session an unbuilt view.
    TSyncSession Session{View};
    std::mutex ResetMutex;
    QStringList Resets;
    // Temporary directory for destinations and mark folders; File only forms a path inside it,
    // since tests check that such paths do not exist yet.
    TestDir Dir;
};

TEST_F(SessionTest, ProgressTakesTheFirstDigitsBeforeAPercentSign) {
    // The cases run in order on one session and some rest on the state before: "150%" sets the bar
    // to 100 while its text keeps 150; the number too large to parse then changes nothing, so the
    // position stays 100 and the text reads "100 %"; a percent sign with no digits is skipped for
    // the later "30%"; of "7%" and "9%" the first wins; a line without a percent sign keeps 7.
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
        // Each text arrives as a new line; the marquee must be off after any progress.
        Session.HandleOutputLine(c.text.toUtf8(), true);
        EXPECT_EQ(Session.ProgressPosition(), c.position) << c.text.toStdString();
        EXPECT_EQ(Session.ProgressText(), c.barText) << c.text.toStdString();
        EXPECT_FALSE(Session.ProgressMarquee());
    }
}

TEST_F(SessionTest, TransferredFilesComeFromTheStatistics) {
    // Read from the "Number of regular files transferred:" statistic: thousands separators are
    // dropped ("10,000" reads 10000), "1,2345" reads 1234, and a number too large for the counter
    // gives 0, as these cases pin down.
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
    // A false flag rewrites the latest entry, so "b" becomes "bc" instead of a third entry.
    Session.HandleOutputLine("bc", false);
    EXPECT_EQ(Session.ConsoleOutput().Lines(), (QStringList{"a", "bc"}));
    Session.ClearConsoleOutput();
    EXPECT_TRUE(Session.ConsoleOutput().IsEmpty());
    // No error line has come yet, so clearing the console transcript leaves GotErrors false.
    EXPECT_FALSE(Session.GotErrors());

    Session.HandleErrorLine("rsync error: x", true);
    // An empty error line is still kept in the error transcript, as the expected list shows.
    Session.HandleErrorLine("", true);
    EXPECT_EQ(Session.ErrorOutput().Lines(), (QStringList{"rsync error: x", ""}));
    // The label shows trimmed non-empty texts only.
    Session.FlushView();
    // FlushView pushes the label at once; the empty line did not replace "rsync error: x".
    EXPECT_EQ(View.Calls.filter("label").last(), "label rsync error: x");
}

TEST_F(SessionTest, WindowGetsTheLatestProgressAndLabelAFewTimesASecond) {
    Session.HandleOutputLine("file_a", true);
    Session.HandleOutputLine("  10  40%", true);
    Session.HandleOutputLine("  20  60%", false);
    Session.HandleOutputLine(" \t ", false); // blank: the label keeps the text before it
    EXPECT_EQ(Session.ProgressPosition(), 60) << "the session itself is always current";
    // The view is updated on a timer, not for each line; spinning until a label arrives shows the
    // four lines collapsed into one update that holds only the latest bar and label.
    ASSERT_TRUE(SpinUntil([this] { return !View.Calls.filter("label").isEmpty(); }));
    // The label is the latest non-blank line with its leading spaces trimmed: "  20  60%" shows as
    // "20  60%".
    EXPECT_EQ(View.Calls, (QStringList{"marquee off", "bar 60 60 %", "label 20  60%"}));

    View.Calls.clear();
    Session.HandleErrorLine("rsync: fail", true);
    Session.FlushView();
    // The second flush finds nothing changed since the first, so the list holds a single label
    // call.
    Session.FlushView();
    EXPECT_EQ(View.Calls, (QStringList{"label rsync: fail"})) << "nothing new, nothing sent again";
}

TEST_F(SessionTest, DecoderKnowsTheDesignedAndTheLinuxTexts) {
    // DecodeError turns one rsync error line into a user message, or an empty string when no
    // pattern fits. The cases cover the forms with and without a bracketed role such as
    // "[sender]". A remote folder with a space stays undecoded, a module named "%s" is copied
    // literally, a failed mkstemp names the folder of its temporary file, and "failed to modify
    // permissions" gives nothing by itself.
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
        {"@ERROR: auth failed on module %s", "Nije uspjela prijava na modul \"%s\""},
        {"rsync: [receiver] open \"/d/a.bin\" failed: No such file or directory (2)", ""},
        {"rsync: [receiver] mkstemp \"/home/ana/Moje aplikacije/.x.exe.Ab12Cd\" failed: Permission denied "
         "(13)",
         "Nemate pravo pisanja u lokalni direktorij \"/home/ana/Moje aplikacije\""},
        {"rsync: failed to connect to srv: Connection refused (111)",
         QString::fromUtf8("Server \"srv\" odbija vezu: usluga za ažuriranje na njemu nije pokrenuta")},
        {"rsync: [generator] failed to modify permissions on \"/d/.\": Operation not permitted (1)", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Session.DecodeError(c.text), c.message) << c.text.toStdString();
}

// Standard error of rsync 3.5.0 on Debian 12, as recorded against each situation: a closed port, a daemon
// with "max connections = 1" and its one connection taken, destinations the user nobody may not write (an
// existing read-only folder, a missing folder in a read-only one, a read-only subfolder). The full disk was
// recorded once by hand, as root, on a 64 KiB tmpfs mount, since CI cannot mount one.
TEST_F(SessionTest, RecordedFailuresAreDecodedWithAdvice) {
    // Each recorded text goes line by line into a fresh session; splitting on '\n' leaves a final
    // empty string, which is fed as one more error line. Where several lines could decode, the
    // first decoded one sets the message: in the ro1 case the permissions line decodes to nothing,
    // so the mkstemp line names ro1; a failed mkdir of ro2/dest or ro5/App names the parent
    // folder, ro2 or ro5.
    struct Case {
        const char* stderrText;
        QString message;
        QString advice;
    } cases[] = {
        {"rsync: [Receiver] failed to connect to 127.0.0.1 (127.0.0.1): Connection refused (111)\n"
         "rsync error: error in socket IO (code 10) at clientserver.c(165) [Receiver=3.5.0]\n",
         QString::fromUtf8("Server \"127.0.0.1\" odbija vezu: usluga za ažuriranje na njemu nije pokrenuta"),
         "Javite administratoru da pokrene uslugu rsync na serveru."},
        {"@ERROR: max connections (1) reached -- try again later\n"
         "rsync error: error starting client-server protocol (code 5) at main.c(1954) [Receiver=3.5.0]\n",
         QString::fromUtf8("Server je zauzet: dosegnut je najveći broj istodobnih veza (1)"),
         QString::fromUtf8("Pokušajte ponovno za nekoliko minuta; ako se ponavlja, javite administratoru.")},
        {"rsync: [generator] failed to modify permissions on \"/tmp/rec/nb/ro1/.\": Operation not permitted "
         "(1)\n"
         "rsync: [receiver] mkstemp \"/tmp/rec/nb/ro1/.a.bin.rB8rgz\" failed: Permission denied (13)\n"
         "rsync: [generator] recv_generator: mkdir \"/tmp/rec/nb/ro1/sub\" failed: Permission denied (13)\n"
         "*** Skipping any contents from this failed directory ***\n"
         "rsync error: some files/attrs were not transferred (see previous errors) (code 23) at main.c(1956) "
         "[generator=3.5.0]\n",
         "Nemate pravo pisanja u lokalni direktorij \"/tmp/rec/nb/ro1\"",
         "Zatražite od administratora pravo pisanja u taj direktorij."},
        {"rsync: [Receiver] mkdir \"/tmp/rec/nb/ro2/dest\" failed: Permission denied (13)\n"
         "rsync error: error in file IO (code 11) at main.c(808) [Receiver=3.5.0]\n",
         "Nemate pravo pisanja u lokalni direktorij \"/tmp/rec/nb/ro2\"",
         "Zatražite od administratora pravo pisanja u taj direktorij."},
        {"rsync: [generator] recv_generator: mkdir \"/tmp/rec/nb/ro5/App\" failed: Permission denied (13)\n"
         "*** Skipping any contents from this failed directory ***\n"
         "rsync error: some files/attrs were not transferred (see previous errors) (code 23) at main.c(1956) "
         "[generator=3.5.0]\n",
         "Nemate pravo pisanja u lokalni direktorij \"/tmp/rec/nb/ro5\"",
         "Zatražite od administratora pravo pisanja u taj direktorij."},
        {"rsync: [receiver] write failed on \"/tmp/rec/tiny/app/a.bin\": No space left on device (28)\n"
         "rsync error: error in file IO (code 11) at receiver.c(657) [receiver=3.5.0]\n",
         QString::fromUtf8("Nema više mjesta na disku za lokalni direktorij \"/tmp/rec/tiny/app\""),
         "Oslobodite prostor na disku (ili javite administratoru) i pokušajte ponovno."},
        // Not decoded: no advice either, rather than one that may not fit.
        {"rsync: connection unexpectedly closed (0 bytes received so far) [Receiver]\n", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stderrText);
        TFakeView view;
        TSyncSession session(view);
        for (const QByteArray& line : QByteArray(c.stderrText).split('\n'))
            session.HandleErrorLine(line, true);
        EXPECT_EQ(session.KnownError(), c.message);
        EXPECT_EQ(session.Advice(), c.advice);
        const QStringList report = session.FailureReport().split("\r\n");
        EXPECT_EQ(report[1], c.message);
        EXPECT_EQ(report[2], c.advice.isEmpty() ? QString() : c.advice) << "the advice follows the message";
    }
}

TEST_F(SessionTest, FirstDecodedFailureStaysAndTheReportListsEveryErrorLine) {
    Session.HandleErrorLine("@ERROR: auth failed on module apps", true);
    // A second decodable line does not replace the first: KnownError keeps the failed login.
    Session.HandleErrorLine("@ERROR: Unknown module 'other'", true);
    Session.HandleErrorLine("", true);
    EXPECT_EQ(Session.KnownError(), "Nije uspjela prijava na modul \"apps\"");
    // Report layout: heading, message, advice, a blank line, each error line in order (the empty
    // one included), then a final blank line, all joined with CRLF.
    EXPECT_EQ(Session.FailureReport(), QString::fromUtf8("Ažuriranje nije uspjelo\r\n"
                                                         "Nije uspjela prijava na modul \"apps\"\r\n"
                                                         "Javite administratoru da provjeri korisničko ime i "
                                                         "lozinku za rsync.\r\n\r\n"
                                                         "@ERROR: auth failed on module apps\r\n"
                                                         "@ERROR: Unknown module 'other'\r\n\r\n"));
}

TEST_F(SessionTest, LabelOutlivesItsLineInTheTranscript) {
    // Blank texts leave the label as it was, while they push its line out of the transcript.
    Session.HandleOutputLine("file_a", true);
    // Lines of 100 spaces count as blank; DefaultLimit + 1000 of them push "file_a" out of the
    // transcript, yet the label still holds it.
    const QByteArray blank(100, ' ');
    for (int i = 0; i < TTranscript::DefaultLimit + 1000; ++i)
        Session.HandleOutputLine(blank, true);
    // The console transcript keeps no head lines, so its oldest kept line is already a blank one.
    EXPECT_EQ(Session.ConsoleOutput().Lines().first(), QString(blank));
    Session.FlushView();
    EXPECT_EQ(View.Calls.filter("label").value(0), "label file_a");
}

TEST_F(SessionTest, ReportOfMoreThanAThousandErrorLinesShowsBothEndsAndHowManyAreLeftOut) {
    struct Case {
        int lines;
        int leftOut; // 0: the whole transcript is shown
    } cases[] = {{1000, 0}, {1001, 601}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        TFakeView view;
        TSyncSession session(view);
        // Nothing decoded, so the message and advice lines of the report are empty.
        QStringList expected{QString::fromUtf8("Ažuriranje nije uspjelo"), "", ""};
        for (int k = 0; k < c.lines; ++k) {
            session.HandleErrorLine(QByteArray("error " + QByteArray::number(k)), true);
            if (c.leftOut == 0 || k < 200 || k >= c.lines - 200)
                expected << QStringLiteral("error %1").arg(k);
            if (c.leftOut != 0 && k == 199)
                expected << QString::fromUtf8("… izostavljeno redaka: %1 …").arg(c.leftOut);
        }
        // The report ends with CRLF, which leaves an empty string after the split.
        expected << "";
        EXPECT_EQ(session.FailureReport().split("\r\n"), expected);
    }
}

// rsync's own words beyond the bound: the transcripts keep their first and latest lines, count the rest, and
// the decoder has seen a failure that is no longer kept.
TEST_F(SessionTest, LongOutputStaysWithinItsBoundAndTheDecoderSeesEveryErrorLine) {
    // Emit writes its text to the named stream, "lines:" and "errlines:" write numbered lines and
    // "exit:5" ends with that code; as the expected texts show, the second "errlines:" goes on
    // numbering where the first stopped, up to "error 11999".
    RunChild({"lines:12345", "errlines:1000", Emit("err", "@ERROR: auth failed on module m\n"),
              "errlines:11000", "exit:5"},
             Dir.Path());
    // Each stream ends on a new, empty line, as a terminal's cursor does: 12,346 lines.
    const TTranscript& out = Session.ConsoleOutput();
    ASSERT_EQ(out.Count(), 10000);
    EXPECT_EQ(out.Dropped(), 2346);
    const QStringList lines = out.Lines();
    EXPECT_EQ(lines.first(), "line 2346");
    EXPECT_EQ(lines[9998], "line 12344");

    // 12,002 error lines: the first 200 and the latest 9,800 are kept.
    const TTranscript& err = Session.ErrorOutput();
    // Error lines in order: 1000 numbered ones, the @ERROR line at index 1000, 11,000 more and a
    // final empty one, 12,002 in all. The latest 9,800 are indexes 2202 to 12001, which drops the
    // @ERROR line; index 2202 holds "error 2201" because the numbering skipped the @ERROR line.
    ASSERT_EQ(err.Count(), 10000);
    EXPECT_EQ(err.Dropped(), 2002);
    const QStringList errors = err.Lines();
    EXPECT_EQ(errors[199], "error 199");
    EXPECT_EQ(errors[200], "error 2201");
    EXPECT_EQ(errors[9998], "error 11999");
    EXPECT_FALSE(errors.contains("@ERROR: auth failed on module m"));
    // The decoder read the line as it arrived, before the transcript let it go.
    EXPECT_EQ(Session.KnownError(), "Nije uspjela prijava na modul \"m\"");

    ASSERT_EQ(View.Reports.size(), 1);
    const QStringList report = View.Reports[0].split("\r\n");
    // Five leading lines (heading, message, exit text, advice, blank), the 200 first error lines,
    // the count line, the latest 200 (error 11801 to 11999 and the empty one) and the empty string
    // after the last CRLF: 407. Left out: 12,002 - 400 = 11,602, counted over every line given,
    // not only the kept ones.
    ASSERT_EQ(report.size(), 5 + 200 + 1 + 200 + 1);
    EXPECT_EQ(report[1], "Nije uspjela prijava na modul \"m\"");
    EXPECT_EQ(report[5], "error 0");
    EXPECT_EQ(report[204], "error 199");
    EXPECT_EQ(report[205], QString::fromUtf8("… izostavljeno redaka: 11602 …"));
    EXPECT_EQ(report[206], "error 11801");
    EXPECT_EQ(report[404], "error 11999");
}

TEST_F(SessionTest, BlankStandardErrorStillCountsAsFailure) {
    Session.HandleErrorLine("   \t", true);
    Session.FlushView();
    // Whitespace-only standard error still sets GotErrors and is copied into the report as it is,
    // yet it never becomes a label.
    EXPECT_TRUE(Session.GotErrors());
    EXPECT_TRUE(Session.KnownError().isEmpty());
    // No message and no advice: heading, two empty lines, the blank error line, then the empty
    // string after the final CRLF.
    EXPECT_EQ(Session.FailureReport(), QString::fromUtf8("Ažuriranje nije uspjelo\r\n\r\n\r\n   \t\r\n"));
    EXPECT_TRUE(View.Calls.filter("label").isEmpty());
}

TEST(SyncSessionText, WithoutUpdateOptionDropsOnlyTheUpdate) {
    // WithoutUpdateOption strips "-u" and "--update", also out of a short-option cluster ("-avu"
    // gives "-av"); quoted words, with doubled quotes inside them, survive. The result is checked
    // by splitting with QProcess::splitCommand, so spacing does not matter here.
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
    // The application directory goes after "/Merged/Update/"; the base source keeps its own
    // trailing slash, hence the double slash.
    EXPECT_EQ(Session.ComposeSource(), "user@srv::mod//Merged/Update/Orvelan/postavke.xml");
    // ".", "./" and "" all resolve to the current directory.
    for (const char* d : {".", "./", ""}) {
        Session.SetDestination(d);
        EXPECT_EQ(Session.DestinationDirectory(), QDir::currentPath()) << d;
    }
    Session.SetDestination("../Apps/Ledger/");
    // A relative destination is made absolute against the current directory and cleaned, losing
    // its trailing slash.
    EXPECT_EQ(Session.DestinationDirectory(), QDir::cleanPath(QDir::currentPath() + "/../Apps/Ledger"));
}

TEST_F(SessionTest, CleanRunMovesThroughThePhasesAndClosesWithoutReport) {
    const QString dest = Dir.File("app");
    // Turns the permission reset on, so the fixture's Resets records the folder it is called with.
    Session.SetIcaclsPermissions(true);
    EXPECT_EQ(Session.Phase(), TSyncPhase::spReady);
    // "sleep:100" keeps the child alive long enough for the phase and the mark to be checked right
    // after Run returns.
    StartChild({Emit("out", "receiving file list\n"), "sleep:100", Emit("out", "  10  40%\r  20  100%\n")},
               dest);
    // Right after Run the session is connecting; output from the child moves it to syncing, as
    // checked after the end.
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
    // Each run begins by showing the console with a running marquee and a bar at 0 with its
    // connecting text.
    EXPECT_EQ(View.Calls.mid(0, 3), (QStringList{"show", "marquee on", "bar 0 Spajanje..."}));
    // The cursor goes busy once for the run and idle once at its end.
    EXPECT_EQ(View.Calls.filter(QRegularExpression("busy|idle")), (QStringList{"busy", "idle"}));
}

TEST_F(SessionTest, StandardErrorGivesTheReportAndKeepsTheMark) {
    const QString dest = Dir.File("app");
    // Any standard error fails the run: the report appears and the mark stays for the next run to
    // repair.
    RunChild({Emit("err", "@ERROR: Unknown module 'nope'\n")}, dest);
    ASSERT_EQ(View.Reports.size(), 1);
    EXPECT_EQ(View.Reports[0],
              QString::fromUtf8("Ažuriranje nije uspjelo\r\nModul \"nope\" ne postoji\r\n"
                                "Javite administratoru da provjeri naziv modula u postavkama rsynca.\r\n\r\n"
                                "@ERROR: Unknown module 'nope'\r\n\r\n"));
    EXPECT_TRUE(Marked());
    EXPECT_TRUE(Resets.isEmpty()) << "permission reset is off";
}

TEST_F(SessionTest, MarkedDestinationRunsWithoutUpdateUntilACleanRun) {
    const QString dest = Dir.File("app");
    // The four cases run one after another on the same destination and mark folder, each in a
    // fresh session. Only the first finds no mark; each later one starts repairing because the
    // case before left its mark. The last, clean run clears it, and its "args" step prints each
    // argument in brackets, showing that "--update" was dropped while repairing.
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
        ASSERT_NO_FATAL_FAILURE(RunChildIn(session, view, c.steps, dest));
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

TEST_F(SessionTest, StartFailureReachesTheCallerInWordsAndLeavesNoMark) {
    const QString dest = Dir.File("app");
    // A path where nothing exists: Run must throw before the mark is written.
    Session.SetRsync_exe(Dir.File("no-rsync-here"));
    Session.SetDestination(dest);
    try {
        Session.Run();
        ADD_FAILURE() << "a missing program started";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(),
                  QString::fromUtf8("Program \"%1\" nije pronađen, pa ažuriranje ne može početi\n"
                                    "Javite administratoru da instalira rsync.")
                      .arg(Dir.File("no-rsync-here")));
    }
    EXPECT_FALSE(Marked());
    // A queued close would be delivered here; none is, so a failed start never reaches the end
    // handling.
    QCoreApplication::processEvents();
    EXPECT_EQ(View.Closes, 0);
}

TEST(SyncRunner, MissingRsyncIsNamedAsTheProgramLookedFor) {
    TestDir empty;
    const QString previous = QDir::currentPath();
    const QByteArray path = qgetenv("PATH");
    // With an empty current directory and a PATH holding only it, "rsync.exe" cannot be found; the
    // message names it as "rsync".
    QDir::setCurrent(empty.Path());
    qputenv("PATH", empty.Path().toUtf8());
    TdmRSyncer runner;
    runner.SetRsync_exe(QStringLiteral("rsync.exe"));
    QString message;
    try {
        runner.Run();
    } catch (const Exception& e) {
        message = e.Message();
    }
    // Restored right after Run, since PATH and the current directory are process-wide and later
    // tests rely on them.
    qputenv("PATH", path);
    QDir::setCurrent(previous);
    EXPECT_TRUE(message.startsWith(QString::fromUtf8("Program \"rsync\" nije pronađen")))
        << message.toStdString();
    EXPECT_FALSE(runner.IsRunning());
}

TEST_F(SessionTest, CloseQuestionNoKeepsRunningYesStopsAndClosesAfterTermination) {
    const QString dest = Dir.File("app");
    StartChild({Emit("out", "working\n"), "wait"}, dest);
    ASSERT_TRUE(SpinUntil([this] { return Session.ConsoleOutput().Lines().contains("working"); }));

    View.Answer = [] { return false; };
    // No: CloseQuery refuses and rsync keeps running.
    EXPECT_FALSE(Session.CloseQuery());
    EXPECT_TRUE(Session.Runner().IsRunning());
    EXPECT_EQ(View.Calls.filter("ask").last(), QString::fromUtf8("ask RSync se još izvršava. Zaustaviti?"));

    View.Answer = [] { return true; };
    // Yes starts the termination, but the window stays; the close comes later from the session
    // through CloseConsole, once the child has ended.
    EXPECT_FALSE(Session.CloseQuery()) << "the window stays until the run has ended";
    ASSERT_TRUE(SpinUntil([this] { return View.Closes > 0; }));
    // The stopped child still ends with 0; Stopped is what keeps the run from counting as clean,
    // so the mark stays.
    EXPECT_EQ(Session.ExitCode(), 0u);
    EXPECT_TRUE(Session.Stopped());
    EXPECT_TRUE(View.Reports.isEmpty());
    EXPECT_TRUE(Marked()) << "a stopped run is not complete although rsync gave 0";
    EXPECT_EQ(View.Closes, 1);
}

TEST_F(SessionTest, NoCloseWhileTheTerminationHandlingRuns) {
    const QString dest = Dir.File("app");
    bool allowedDuringReport = true;
    // CloseQuery from within the report: the termination handling is still running, so it must
    // refuse; the CloseConsole after that handling is allowed.
    View.OnReport = [&] { allowedDuringReport = Session.CloseQuery(); };
    RunChild({Emit("err", "boom\n")}, dest);
    EXPECT_FALSE(allowedDuringReport);
    EXPECT_EQ(View.Closes, 1);
    EXPECT_TRUE(View.CloseAllowed);
}

TEST_F(SessionTest, RunEndingWhileTheQuestionIsAskedClosesItAndFinishesAsUsual) {
    const QString dest = Dir.File("app");
    // "sleep:300" lets the run end while the question is still open.
    StartChild({Emit("out", "x\n"), "sleep:300"}, dest);
    // Models a dialog nobody answers: it spins the event loop, during which the child exits and
    // the session closes the question before handling the end.
    View.Answer = [this] {
        // Nobody answers: the question stays until the session closes it.
        EXPECT_TRUE(SpinUntil([this] { return View.Calls.contains("question closed"); }, 20000));
        EXPECT_TRUE(Session.ExitCode().has_value());
        EXPECT_EQ(View.Closes, 0) << "the end is handled after the question has gone";
        return true; // a Yes that came too late stops nothing
    };
    // The late Yes stops nothing and CloseQuery returns false; the end is then handled as for any
    // clean run.
    EXPECT_FALSE(Session.CloseQuery());
    EXPECT_FALSE(Session.Stopped());
    ASSERT_TRUE(SpinUntil([this] { return View.Closes > 0; }));
    EXPECT_EQ(View.Closes, 1);
    EXPECT_TRUE(View.CloseAllowed);
    EXPECT_TRUE(View.Reports.isEmpty());
    EXPECT_FALSE(Marked()) << "a clean run, not a stopped one";
}

TEST_F(SessionTest, NonZeroExitIsAFailureExplainedInTheReport) {
    const QString head = QString::fromUtf8("Ažuriranje nije uspjelo\r\n");
    // Only an exit code to go on: that is decoded too, and gets its advice.
    const QString advice =
        QString::fromUtf8("\r\nPokušajte ponovno; ako se greška ponovi, javite administratoru ovu poruku.");
    // Each case is a fresh session on the same destination. After the heading comes either the
    // exit text with the general advice, or for an undecoded line the exit text with no advice, or
    // for a decoded line its message, then the exit text, then that line's advice. A signal gives
    // 128 + 9 = 137 as exit code; standard error with exit 0 leaves message and advice empty.
    struct Case {
        QStringList steps;
        std::uint32_t exitCode;
        QString report;
    } cases[] = {
        {{"exit:12"},
         12,
         QString::fromUtf8("RSync je završio s greškom 12: greška u toku podataka protokola") + advice +
             "\r\n\r\n"},
        {{"signal:9"}, 137, QString::fromUtf8("RSync je prekinut signalom 9") + advice + "\r\n\r\n"},
        {{"exit:77"}, 77, QString::fromUtf8("RSync je završio s greškom 77") + advice + "\r\n\r\n"},
        // An undecoded error line: the exit code says it in words, rsync's text follows; no advice, since
        // the line may tell of something else.
        {{Emit("err", "rsync: connection unexpectedly closed\n"), "exit:12"},
         12,
         QString::fromUtf8("RSync je završio s greškom 12: greška u toku podataka protokola\r\n\r\n"
                           "rsync: connection unexpectedly closed\r\n\r\n")},
        // A decoded one: it stays on the second line, the exit code below it.
        {{Emit("err", "@ERROR: auth failed on module m\n"), "exit:5"},
         5,
         QString::fromUtf8(
             "Nije uspjela prijava na modul \"m\"\r\nRSync je završio s greškom 5: greška pri "
             "pokretanju komunikacije s poslužiteljem\r\nJavite administratoru da provjeri korisničko ime i "
             "lozinku za rsync.\r\n\r\n@ERROR: auth failed on module m\r\n\r\n")},
        // Standard error alone, as before.
        {{Emit("err", "warning\n")}, 0, QString::fromUtf8("\r\n\r\nwarning\r\n\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps.join(' ').toStdString());
        TFakeView view;
        TSyncSession session(view);
        ASSERT_NO_FATAL_FAILURE(RunChildIn(session, view, c.steps, Dir.File("app")));
        EXPECT_EQ(session.ExitCode(), c.exitCode);
        // Failed holds in every case, including exit 0 with only standard error.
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

// The daemon's refusal at its connection limit, 4 here, then rsync's code 5 line; the retry tests
// feed it so that each attempt decodes as a busy server.
const QByteArray BusyText = "@ERROR: max connections (4) reached -- try again later\n"
                            "rsync error: error starting client-server protocol (code 5) at main.c(1954) "
                            "[Receiver=3.5.0]\n";

TEST(SyncRetry, WaitsGrowFromOneOrTwoSecondsToThirtyWithJitter) {
    // Default policy: the shortest wait before retry n is 1000 × 2^(n-1) ms, held at 15000, so
    // retry 4 gives 8000 and retry 5 would give 16000 but gets 15000; full jitter doubles it, to
    // at most 30000. Retry 400 checks that the cap holds far past where the doubling would
    // overflow.
    const TRetryPolicy policy;
    struct Case {
        int retry;
        int shortest; // with no jitter
        int longest;  // with the most
    } cases[] = {{1, 1000, 2000},   {2, 2000, 4000},   {3, 4000, 8000},    {4, 8000, 16000},
                 {5, 15000, 30000}, {9, 15000, 30000}, {400, 15000, 30000}};
    for (const Case& c : cases) {
        EXPECT_EQ(policy.DelayMs(c.retry, 0.0), c.shortest) << c.retry;
        // A jitter just under 1 must land within one millisecond of the doubled wait.
        EXPECT_GE(policy.DelayMs(c.retry, 0.999999), c.longest - 1) << c.retry;
        EXPECT_LE(policy.DelayMs(c.retry, 1.0), c.longest) << c.retry;
        // A larger jitter gives a strictly longer wait at every retry.
        EXPECT_LT(policy.DelayMs(c.retry, 0.3), policy.DelayMs(c.retry, 0.7)) << "jitter spreads " << c.retry;
    }
}

TEST_F(SessionTest, BusyServerIsTriedAgainUntilItTakesTheRun) {
    TRetryPolicy quick;
    // A 50 ms first wait keeps the test fast; the window still shows the wait as 1 s.
    quick.FirstDelayMs = 50;
    Session.SetRetryPolicy(quick);
    const QString counter = Dir.File("runs");
    // With "upto:2:" and a counter file, the steps after it run only in the first two attempts:
    // two busy refusals, then a clean third attempt, hence 3 attempts.
    RunChild({Emit("out", "attempt\n"), "upto:2:" + counter, Emit("err", BusyText), "exit:5"},
             Dir.File("app"));
    EXPECT_EQ(Session.Attempts(), 3);
    EXPECT_FALSE(Session.Failed());
    EXPECT_TRUE(View.Reports.isEmpty());
    // Error lines of the refused attempts are not kept once a later attempt succeeds.
    EXPECT_TRUE(Session.ErrorOutput().IsEmpty()) << "the turned-away attempts leave nothing to report";
    EXPECT_EQ(Session.ExitCode(), 0u);
    EXPECT_FALSE(Marked());
    const QStringList waits = View.Calls.filter(QRegularExpression("^wait"));
    ASSERT_GE(waits.size(), 2);
    EXPECT_EQ(waits[0], QString::fromUtf8("wait 1 Server je zauzet — novi pokušaj za 1 s"));
    // Each attempt starts as the first did.
    EXPECT_EQ(View.Calls.filter("bar 0 Spajanje...").size(), 3);
    // One close for the whole run, however many attempts it took.
    EXPECT_EQ(View.Closes, 1);
}

TEST_F(SessionTest, BusyServerFailsTheRunOnceTheTimeForRetriesIsUsedUp) {
    struct Case {
        int limitMs;
        int attempts; // at least
    } cases[] = {{0, 1}, {300, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limitMs);
        TFakeView view;
        TSyncSession session(view);
        view.Session = &session;
        TRetryPolicy policy;
        policy.FirstDelayMs = 40;
        policy.LimitMs = c.limitMs;
        session.SetRetryPolicy(policy);
        session.SetRsync_exe(QStringLiteral(SCRIPTED_CHILD));
        session.SetRsync_parameters(QStringList{Emit("err", BusyText), "exit:5"}.join(' '));
        session.SetDestination(Dir.File("app"));
        session.Run();
        ASSERT_TRUE(SpinUntil([&] { return view.Closes > 0; }));
        if (c.limitMs == 0)
            EXPECT_EQ(session.Attempts(), 1);
        else
            EXPECT_GE(session.Attempts(), c.attempts);
        EXPECT_TRUE(session.Failed());
        ASSERT_EQ(view.Reports.size(), 1);
        const QStringList report = view.Reports[0].split("\r\n");
        EXPECT_EQ(report[1],
                  QString::fromUtf8("Server je zauzet: dosegnut je najveći broj istodobnih veza (4)"));
        EXPECT_EQ(report[3],
                  QString::fromUtf8(
                      "Pokušajte ponovno za nekoliko minuta; ako se ponavlja, javite administratoru."));
        // BusyText's two lines plus the empty string after its final newline, from the last
        // attempt only.
        EXPECT_EQ(session.ErrorOutput().Count(), 3) << "the last attempt's lines only";
    }
}

TEST_F(SessionTest, StopQuestionAndStopWorkWhileWaitingForABusyServer) {
    // Both ways of ending a wait between attempts: the stop question answered No then Yes, and
    // Stop.
    for (const bool asked : {true, false}) {
        SCOPED_TRACE(asked ? "stop question" : "Stop");
        TFakeView view;
        TSyncSession session(view);
        view.Session = &session;
        session.SetMarkFolder(Dir.File("user"));
        TRetryPolicy policy;
        // A 300 ms first wait, at most 600 ms with jitter; the 700 ms wait at the end passes it,
        // so a retry still pending would show as a second attempt.
        policy.FirstDelayMs = 300;
        session.SetRetryPolicy(policy);
        session.SetRsync_exe(QStringLiteral(SCRIPTED_CHILD));
        session.SetRsync_parameters(QStringList{Emit("err", BusyText), "exit:5"}.join(' '));
        session.SetDestination(Dir.File("app"));
        session.Run();
        ASSERT_TRUE(SpinUntil([&] { return session.WaitingToRetry(); }));
        if (asked) {
            view.Answer = [] { return false; };
            // Waiting between attempts counts as running: No keeps the wait; Yes ends it without
            // another attempt.
            EXPECT_FALSE(session.CloseQuery()) << "waiting counts as running";
            EXPECT_TRUE(session.WaitingToRetry());
            view.Answer = [] { return true; };
            EXPECT_FALSE(session.CloseQuery());
            EXPECT_EQ(view.Calls.filter("ask").size(), 2);
        } else {
            session.Stop();
        }
        ASSERT_TRUE(SpinUntil([&] { return view.Closes > 0; }));
        EXPECT_EQ(session.Attempts(), 1) << "no attempt after the stop";
        EXPECT_TRUE(session.Stopped());
        EXPECT_TRUE(view.Reports.isEmpty()) << "the user chose not to wait";
        EXPECT_TRUE(view.CloseAllowed);
        // The mark stays, since no attempt completed.
        EXPECT_TRUE(QFile::exists(session.MarkFile()));
        QTest::qWait(700); // past the longest first wait
        EXPECT_EQ(session.Attempts(), 1);
    }
}

TEST_F(SessionTest, StopEndsTheRunAsTheStopQuestionDoesAndKeepsTheMark) {
    StartChild({Emit("out", "working\n"), "wait"}, Dir.File("app"));
    ASSERT_TRUE(SpinUntil([this] { return Session.ConsoleOutput().Lines().contains("working"); }));
    // Stop ends a running child without asking anyone.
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
    // Stop before Run is remembered and carried out once the child has started.
    session.Stop();
    session.Run();
    ASSERT_TRUE(SpinUntil([&] { return early.Closes > 0; }));
    EXPECT_TRUE(session.Stopped());
}

TEST_F(SessionTest, RemoteFolderThatReadsAsAnOptionIsRefusedBeforeAnythingHappens) {
    // Both texts begin with "-", so they could be read as options; Run throws before the console
    // is shown, the destination is made or the mark folder is created.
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
    // The mark file is named from the composed source and the absolute destination, and it lives
    // in the mark folder, not in the destination.
    const QString mark = Session.MarkFile();
    EXPECT_TRUE(mark.startsWith(Dir.File("user") + '/')) << mark.toStdString();
    EXPECT_FALSE(mark.startsWith(Dir.File("app")));

    const QString previous = QDir::currentPath();
    QDir::setCurrent(Dir.Path());
    Session.SetDestination("./app/");
    // "./app/" seen from the test directory resolves to the same absolute folder, so it gives the
    // same mark.
    EXPECT_EQ(Session.MarkFile(), mark) << "the same folder, written another way";
    QDir::setCurrent(previous);
    Session.SetDestination(Dir.File("other"));
    // A different destination gives a different mark; so does a different application directory
    // below.
    EXPECT_NE(Session.MarkFile(), mark);
    Session.SetDestination(Dir.File("app"));
    Session.SetApplicationDirectory("Other/");
    EXPECT_NE(Session.MarkFile(), mark);
    // With no mark folder there is no mark file: MarkFile is empty.
    Session.SetMarkFolder(QString());
    EXPECT_TRUE(Session.MarkFile().isEmpty());
}

TEST_F(SessionTest, RunThatCannotWriteItsMarkGoesWithoutUpdateAndInplace) {
    const QString dest = Dir.File("app");
    // A marker left inside the destination by an earlier run.
    Dir.Write("app/.orvelan-incomplete", "");
    // The mark folder path is a regular file, so the mark cannot be written there.
    Session.SetMarkFolder(Dir.Write("blocked", "a file where the folder should be"));
    // With no mark available the run counts as repairing: it drops --inplace and --update and adds
    // --perms, which the "args" step lists.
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
    // PreservesPermissions reads the options in order: -a, -p and --perms keep permissions, --no-p
    // and --no-perms undo that, and the last one wins ("--no-p -p" keeps them); a capital -P is
    // not -p.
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

    // MaskRule turns umask bits into a chmod text that removes them for each class, e.g. 027:
    // group loses w (2) and others lose rwx (7), giving "g-w,o-rwx"; classes with no bits are left
    // out, and 0 gives an empty text.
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
    // This run sleeps 300 ms, so the second run on the same destination ends while it is still
    // going.
    other.Run();
    RunChild({"exit:0"}, dest); // clean, but the other one writes into the same files
    // A clean run does not clear the mark while another session is running on the same
    // destination.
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
    // A later run on its own finds the mark, repairs, and its clean end clears it.
    EXPECT_TRUE(alone.Repairing());
    EXPECT_FALSE(Marked());
}

TEST_F(SessionTest, EventsKeepFlowingWhileThePermissionsAreReset) {
    // The reset waits for a timer of the UI thread; it would wait in vain if that thread were blocked.
    std::atomic<bool> ticked{false};
    bool sawTick = false;
    // The reset polls up to 500 × 10 ms = 5 s for the zero-delay timer to have fired, and records
    // whether it did.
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

TEST(Transcript, KeepsTheFirstAndTheLatestLinesOfAPlainListAndCountsTheRest) {
    struct Case {
        qsizetype limit;
        qsizetype head;
    } cases[] = {{TTranscript::DefaultLimit, 0}, {700, 0}, {700, 200}, {2, 1}, {1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.limit << ", head " << c.head);
        TTranscript transcript(c.limit, c.head);
        QList<QByteArray> model; // every line given
        for (int i = 0; i < 6000; ++i) {
            // Lengths up to 900 bytes fill many blocks; some lines are larger than a block.
            const qsizetype length = i % 1500 == 750 ? 100000 : (i * 37) % 900;
            const QByteArray line(length, static_cast<char>('a' + i % 26));
            const bool startsOnNewLine = i % 3 != 0;
            transcript.Put(line, startsOnNewLine);
            // A continuation on an empty transcript is appended, as at i = 0.
            if (startsOnNewLine || model.isEmpty())
                model.append(line);
            else
                model.last() = line;
            // Last must match after every Put, including one that rewrites a line.
            ASSERT_TRUE(transcript.Last() == model.last()) << i;
        }
        const qsizetype kept = std::min<qsizetype>(model.size(), c.limit);
        // Expected: the first min(head, kept) lines, then the latest lines that fill the rest of
        // kept.
        QList<QByteArray> expected = model.mid(0, std::min(c.head, kept));
        expected += model.mid(model.size() - (kept - expected.size()));
        EXPECT_EQ(transcript.Count(), kept);
        EXPECT_EQ(transcript.Dropped(), model.size() - kept);
        EXPECT_EQ(transcript.Total(), model.size());
        QList<QByteArray> read;
        transcript.ForEach([&](QByteArrayView line) { read.append(line.toByteArray()); });
        EXPECT_TRUE(read == expected);
        // A stretch that begins in the first lines and ends in the latest.
        const qsizetype from = std::max<qsizetype>(0, c.head - 3);
        read.clear();
        // Six lines read from index "from": for head 200 that is 197 to 202, three head lines and
        // three latest ones; with limit 1 only one line exists to read.
        transcript.ForEach([&](QByteArrayView line) { read.append(line.toByteArray()); }, from, 6);
        EXPECT_TRUE(read == expected.mid(from, 6));
        transcript.Clear();
        EXPECT_TRUE(transcript.IsEmpty());
        // Clear also resets the dropped count.
        EXPECT_EQ(transcript.Dropped(), 0);
        EXPECT_TRUE(transcript.Lines().isEmpty());
        // After Clear a continuation is appended, as on a new transcript.
        transcript.Put("again", false);
        EXPECT_EQ(transcript.Lines(), QStringList{"again"});
    }
}
