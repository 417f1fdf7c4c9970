/*
 * Tests how a child program's output is cut into deliveries and how the runner starts, feeds,
 * stops and reports that child. The first tests drive TLineAssembler directly through Assemble,
 * which collects each delivery as text plus a starts-on-new-line flag. The RunnerTest fixture
 * instead runs the scripted child, whose arguments are steps. It logs every callback as a tagged
 * string in Log and spins the event loop until the terminate callback sets Ended, and Completed
 * folds those entries back into finished lines. The last tests cover the output reader's
 * back-pressure on a flooding child and the termination-signal watcher.
 */
#include "LineAssembler.h"
#include "OutputReader.h"
#include "SyncTestApp.h"
#include "TempDir.h"
#include "dmuRSyncer.h"

#include "Exception.h"
#include "platform.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <memory>
#include <unistd.h>

// Registers the Qt application environment before any test runs; gtest takes ownership of the
// object.
static ::testing::Environment* const QtApp = ::testing::AddGlobalTestEnvironment(new TQtAppEnvironment);

namespace {

// One delivery as the assembler reports it: the line's text so far, and whether it opens a new
// line (true) or replaces the line delivered before it (false).
struct TDelivery {
    QString Text;
    bool StartsOnNewLine;
    bool operator==(const TDelivery&) const = default;
};

// gtest finds this overload by argument-dependent lookup and uses it to print mismatches, for
// example {"abc", new}.
void PrintTo(const TDelivery& d, std::ostream* os) {
    *os << "{\"" << d.Text.toStdString() << "\", " << (d.StartsOnNewLine ? "new" : "same") << "}";
}

// Feeds the chunks in order to one fresh assembler; Finish runs only when finish is set, so a test
// can see exactly what Finish adds.
std::vector<TDelivery> Assemble(const std::vector<QByteArray>& chunks, bool finish) {
    TLineAssembler a;
    std::vector<TDelivery> out;
    auto collect = [&](QByteArrayView t, bool n) { out.push_back({TLineAssembler::Text(t), n}); };
    for (const QByteArray& c : chunks)
        a.Feed(c, collect);
    if (finish)
        a.Finish(collect);
    return out;
}

TEST(LineAssembler, ControlBytesAndDeliveries) {
    // A line feed delivers the finished line and then the empty line after it, both as new; a
    // chunk that continues a line redelivers the whole line with false. For example {"ab", "c\nd"}
    // gives "ab" new, "abc" same, "d" new.
    struct Case {
        const char* name;
        std::vector<QByteArray> chunks;
        std::vector<TDelivery> expected;
    } cases[] = {
        {"line feed completes, then an empty line follows", {"abc\n"}, {{"abc", true}, {"", true}}},
        {"carriage return overwrites from the start", {"abc\rxy\n"}, {{"xyc", true}, {"", true}}},
        {"tab writes eight blanks", {"a\tb"}, {{"a        b", true}}},
        {"backspace moves without erasing", {"ab\bc"}, {{"ac", true}}},
        {"backspace stops at the start", {"\b\bx"}, {{"x", true}}},
        {"tab after a return overwrites", {QByteArray("abcdefghijk\r\tX")}, {{"        Xjk", true}}},
        {"NUL and bell become blanks", {QByteArray("a\0b\x07", 4)}, {{"a b ", true}}},
        {"form feed and high bytes are ordinary", {"\x0c\x0b"}, {{"\x0c\x0b", true}}},
        {"a line spread over chunks is redelivered whole",
         {"ab", "c\nd"},
         {{"ab", true}, {"abc", false}, {"d", true}}},
        {"an empty chunk still delivers", {"x\n", ""}, {{"x", true}, {"", true}, {"", false}}},
        {"text is UTF-8", {"\xc4\x8d\xc5\xa1\n"}, {{QString::fromUtf8("čš"), true}, {"", true}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Assemble(c.chunks, false), c.expected) << c.name;
}

// Finish repeats the pending line with false only when it holds text: "abc" comes a second time,
// but after "abc\n" the pending line is empty and nothing is added. In the third case the lone
// "\r" chunk itself redelivers the empty line.
TEST(LineAssembler, FinishRedeliversOnlyAPendingLine) {
    EXPECT_EQ(Assemble({"abc"}, true), (std::vector<TDelivery>{{"abc", true}, {"abc", false}}));
    EXPECT_EQ(Assemble({"abc\n"}, true), (std::vector<TDelivery>{{"abc", true}, {"", true}}));
    EXPECT_EQ(Assemble({"ab\n", "\r"}, true),
              (std::vector<TDelivery>{{"ab", true}, {"", true}, {"", false}}));
}

TEST(LineAssembler, UtfSequenceSplitAcrossChunksReadsWholeOnceComplete) {
    // The lone lead byte makes an incomplete first delivery, which is not checked; the next chunk
    // completes the character, so out[1] redelivers "č" as a continuation, and out[2] is the empty
    // line after the line feed.
    const auto out = Assemble({"\xc4", "\x8d\n"}, false);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1], (TDelivery{QString::fromUtf8("č"), false}));
}

// The "=C:=x" entry in base passes through every case unchanged.
TEST(RunnerEnvironment, OverridesFollowExactNamesAndOrder) {
    const QStringList base = {"A=1", "PATH=/bin", "=C:=x", "B=2"};
    struct Case {
        const char* name;
        QStringList overrides;
        QStringList expected;
    } cases[] = {
        {"no '=' and empty names are skipped", {"NOEQUALS", "=X"}, base},
        {"replaced in place", {"PATH=/usr/bin"}, {"A=1", "PATH=/usr/bin", "=C:=x", "B=2"}},
        {"other letter case is another name", {"path=/x"}, {"A=1", "PATH=/bin", "=C:=x", "B=2", "path=/x"}},
        {"empty value removes", {"A="}, {"PATH=/bin", "=C:=x", "B=2"}},
        {"empty value for an absent name adds nothing", {"Z="}, base},
        {"first entry of a name wins", {"N=1", "N=2"}, {"A=1", "PATH=/bin", "=C:=x", "B=2", "N=1"}},
        {"value keeps its own '='",
         {"RSYNC_PASSWORD=a=b"},
         {"A=1", "PATH=/bin", "=C:=x", "B=2", "RSYNC_PASSWORD=a=b"}},
        {"no %NAME% expansion", {"X=%PATH%"}, {"A=1", "PATH=/bin", "=C:=x", "B=2", "X=%PATH%"}},
    };
    // ApplyEnvironment is static, so it is checked without a runner or a child.
    for (const Case& c : cases)
        EXPECT_EQ(TdmRSyncer::ApplyEnvironment(base, c.overrides), c.expected) << c.name;
}

// Runs the scripted child through a runner and records everything it delivers.
class RunnerTest : public ::testing::Test {
protected:
    // Each tag is five characters ("out+ ", "out= ", "err+ ", "err= "), so Completed strips it
    // with mid(5); "+" marks a delivery that opens a new line, "=" a redelivery of the same line.
    void SetUp() override {
        Runner = std::make_unique<TdmRSyncer>();
        Runner->SetRsync_exe(QStringLiteral(SCRIPTED_CHILD));
        Runner->SetWriteLine(
            [this](QByteArrayView t, bool n) { Log << (n ? "out+ " : "out= ") + TLineAssembler::Text(t); });
        Runner->SetWriteErrorLine(
            [this](QByteArrayView t, bool n) { Log << (n ? "err+ " : "err= ") + TLineAssembler::Text(t); });
        Runner->SetClearScreen([this] { Log << "clear"; });
        Runner->SetTerminate([this](std::uint32_t code) {
            // Captures IsRunning at the moment of the terminate callback, so tests can check that
            // the runner already counts as stopped there.
            RunningInTerminate = Runner->IsRunning();
            Log << QStringLiteral("end %1").arg(code);
            Ended = true;
        });
    }

    // Steps become the parameter text; source and destination follow as the last two arguments.
    void Run(const QStringList& steps) {
        // Each step is wrapped in double quotes so a step that contains spaces stays one argument
        // after the runner splits the parameter text into words.
        QStringList quoted;
        for (const QString& s : steps)
            quoted << QLatin1Char('"') + s + QLatin1Char('"');
        Runner->SetRsync_parameters(quoted.join(QLatin1Char(' ')));
        Runner->SetSource(QStringLiteral("src"));
        Runner->SetDestination(QStringLiteral("dst"));
        Runner->Run();
        // Run returns once the child has started; output and the end arrive only through callbacks
        // handled while SpinUntil runs the event loop.
        EXPECT_TRUE(Runner->IsRunning());
        ASSERT_TRUE(SpinUntil([this] { return Ended; }));
    }

    // Rebuilds finished lines from one stream's log: a "+" entry closes the pending line and
    // starts the next, and a "=" entry replaces the pending text. The last pending line is kept
    // only when it is non-empty, which drops the empty line after a final line feed. For example
    // "out+ ab", "out= abc", "out+ " gives {"abc"}.
    QStringList Completed(const char* prefix = "out+ ") const {
        QStringList lines;
        QString pending;
        bool have = false;
        for (const QString& e : Log) {
            if (e.startsWith(QLatin1String(prefix))) {
                if (have)
                    lines << pending;
                pending = e.mid(5);
                have = true;
            } else if (e.startsWith(QString::fromLatin1(prefix).left(3) + QLatin1Char('='))) {
                pending = e.mid(5);
            }
        }
        if (have && !pending.isEmpty())
            lines << pending;
        return lines;
    }

    std::unique_ptr<TdmRSyncer> Runner;
    QStringList Log;
    bool Ended = false;
    bool RunningInTerminate = true;
};

// "def" continues the empty line left after "abc\n", so it arrives as "out= def"; when output ends
// it is sent once more, just before the terminate callback with exit code 3.
TEST_F(RunnerTest, PartialLastLineComesAgainBeforeTerminateWithTheExitCode) {
    Run({Emit("out", "abc\n"), "sleep:50", Emit("out", "def"), "exit:3"});
    ASSERT_GE(Log.size(), 4);
    EXPECT_EQ(Log.first(), "out+ abc");
    EXPECT_EQ(Log.mid(Log.size() - 2), (QStringList{"out= def", "end 3"}));
    EXPECT_EQ(Log.count("out= def"), 2) << Log.join('|').toStdString();
    EXPECT_FALSE(RunningInTerminate);
    EXPECT_FALSE(Runner->IsRunning());
}

// A form feed alone on a line clears the screen and is not delivered, whichever stream it comes
// on; inside other text, as in "a\x0c b", it stays an ordinary byte. That gives two clears, one
// from stderr and one from the last stdout line.
TEST_F(RunnerTest, FormFeedAloneClearsTheScreenOnEitherStream) {
    Run({Emit("err", "\x0c\n"), "sleep:30", Emit("out", "a\x0c b\n"), "sleep:30", Emit("out", "\x0c\n")});
    EXPECT_EQ(Log.count("clear"), 2) << Log.join('|').toStdString();
    EXPECT_TRUE(Log.contains(QStringLiteral("out+ a\x0c b")));
    for (const QString& e : Log)
        EXPECT_FALSE(e.startsWith("err") && e.contains(QChar(12))) << e.toStdString();
}

TEST_F(RunnerTest, OnlyStandardErrorGivesNoOutputLines) {
    Run({Emit("err", "@ERROR: auth failed on module m\n"), "exit:5"});
    EXPECT_FALSE(Log.join('|').contains("out"));
    EXPECT_EQ(Completed("err+ "), QStringList{"@ERROR: auth failed on module m"});
    EXPECT_EQ(Log.last(), "end 5");
}

// 20000 lines cannot fit in one read, so lines are split across chunks, and Completed must join
// the redeliveries back into each whole "line i".
TEST_F(RunnerTest, ManyLinesArriveWholeAndInOrderAcrossChunkEdges) {
    Run({"lines:20000"});
    const QStringList lines = Completed();
    ASSERT_EQ(lines.size(), 20000);
    for (int i = 0; i < lines.size(); ++i)
        ASSERT_EQ(lines[i], QStringLiteral("line %1").arg(i));
}

// The parameter text is split into words that honour quotes, with no shell, so $HOME and ;echo
// pass through literally. The runner puts "--" before source and destination, so a destination
// starting with "--rsh=" still arrives as a path.
TEST_F(RunnerTest, ArgumentsAreWordsWithoutAShell) {
    Runner->SetRsync_parameters(QStringLiteral("args \"two words\" $HOME;echo"));
    Runner->SetSource(QStringLiteral("u@h::m/Merged/Update/a b/"));
    Runner->SetDestination(QStringLiteral("--rsh=dest dir"));
    Runner->Run();
    ASSERT_TRUE(SpinUntil([this] { return Ended; }));
    // Options end before source and destination, which come from the server's catalogue.
    EXPECT_EQ(Completed(), (QStringList{"[args]", "[two words]", "[$HOME;echo]", "[--]",
                                        "[u@h::m/Merged/Update/a b/]", "[--rsh=dest dir]"}));
}

// The empty-valued override removes an inherited variable, while the password override and the
// inherited variable reach the child as set here.
TEST_F(RunnerTest, EnvironmentReachesTheChild) {
    qputenv("ORVELAN_TEST_INHERITED", "yes");
    qputenv("ORVELAN_TEST_REMOVED", "gone");
    Runner->SetRsync_environment({"RSYNC_PASSWORD=s3cret", "ORVELAN_TEST_REMOVED="});
    Run({"env:RSYNC_PASSWORD", "env:ORVELAN_TEST_INHERITED", "env:ORVELAN_TEST_REMOVED"});
    EXPECT_EQ(Completed(), (QStringList{"RSYNC_PASSWORD=s3cret", "ORVELAN_TEST_INHERITED=yes",
                                        "ORVELAN_TEST_REMOVED unset"}));
}

// The stop comes from inside a delivery callback while the child blocks in "wait", so "exit:7"
// never runs; a stop through KillProcess reports 0. Once the run has ended, a second KillProcess
// throws.
TEST_F(RunnerTest, KillEndsTheRunWithExitCodeZeroAfterTheRemainingOutput) {
    bool killed = false;
    Runner->SetWriteLine([&](QByteArrayView t, bool n) {
        Log << (n ? "out+ " : "out= ") + TLineAssembler::Text(t);
        if (!killed && t == "working") {
            killed = true;
            Runner->KillProcess();
        }
    });
    Run({Emit("out", "working\n"), "wait", "exit:7"});
    EXPECT_TRUE(killed);
    EXPECT_EQ(Log.last(), "end 0");
    EXPECT_THROW(Runner->KillProcess(), Exception);
}

// rsync receives in a second process; after a stop nothing the child started may go on running.
TEST_F(RunnerTest, KillStopsWhatTheChildStartedToo) {
    // The shell starts a background sleep, writes its pid to the file and prints "started", which
    // triggers the stop.
    TestDir dir;
    const QString pidFile = dir.File("grandchild");
    Runner->SetRsync_exe(QStringLiteral("/bin/sh"));
    Runner->SetRsync_parameters(
        QStringLiteral("-c \"sleep 60 & echo $! > %1; echo started; wait\"").arg(pidFile));
    Runner->SetSource(QStringLiteral("sh"));
    bool killed = false;
    Runner->SetWriteLine([&](QByteArrayView t, bool) {
        if (!killed && t == "started") {
            killed = true;
            Runner->KillProcess();
        }
    });
    Runner->Run();
    ASSERT_TRUE(SpinUntil([this] { return Ended; }));
    EXPECT_EQ(Log.last(), "end 0");

    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pid = file.readAll().trimmed();
    ASSERT_FALSE(pid.isEmpty());
    // Ended, or a zombie left for whoever adopted it to collect.
    const auto gone = [&pid] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray line = stat.readAll();
        // In /proc/PID/stat the state letter follows the last ')' and a space; searching from the
        // end copes with a command name that itself contains ')'.
        return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
    };
    EXPECT_TRUE(SpinUntil(gone, 5000)) << "the child's own child " << pid.constData() << " still runs";
    // Kills the leftover sleep so it does not outlive the test run.
    if (!gone())
        ::kill(pid.toInt(), SIGKILL);
}

TEST_F(RunnerTest, ChildKilledFromOutsideDoesNotEndWithZero) {
    // Only a stop through KillProcess counts as exit code 0; a signal from elsewhere is a failure.
    Runner->SetRsync_exe(QStringLiteral("/bin/sh"));
    Runner->SetRsync_parameters(QStringLiteral("-c \"kill -9 $$\""));
    Runner->SetSource(QStringLiteral("sh"));
    Runner->Run();
    ASSERT_TRUE(SpinUntil([this] { return Ended; }));
    // 137 is 128 plus signal 9, the shell's code for a death by that signal.
    EXPECT_EQ(Log.last(), "end 137");
    EXPECT_EQ(Runner->ExitSignal(), 9);
}

TEST_F(RunnerTest, ProgramThatCannotStartFailsRunWithoutCallbacks) {
    // A bare name is looked up in the current folder only, never on the search path.
    for (const char* name : {"sh", "/nonexistent/rsync", ""}) {
        Runner->SetRsync_exe(QString::fromLatin1(name));
        EXPECT_THROW(Runner->Run(), Exception) << name;
        EXPECT_FALSE(Runner->IsRunning());
    }
    // A program that is there but cannot run is said in Croatian, naming it, with the advice below.
    TestDir dir;
    const QString notExecutable = dir.File("not-executable");
    {
        QFile file(notExecutable);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
    }
    // Only owner read and write, so the file exists but cannot be executed.
    ASSERT_TRUE(QFile::setPermissions(notExecutable, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    Runner->SetRsync_exe(notExecutable);
    try {
        Runner->Run();
        ADD_FAILURE() << "a file without execute permission started";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(),
                  QString::fromUtf8("Program \"%1\" ne može se pokrenuti (nije izvršna datoteka), pa "
                                    "ažuriranje ne može početi\nJavite administratoru da instalira "
                                    "rsync.")
                      .arg(notExecutable));
    }
    // Handles pending events so that any queued callback would show up in Log before it is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(Log.isEmpty());
}

// " rsync.exe ", blanks included, maps to the platform's rsync program, while any other bare name
// resolves against the current directory. With empty parameters the arguments are only "--",
// source and destination.
TEST(Runner, RsyncExeMeansTheRsyncProgramOfThisPlatform) {
    TdmRSyncer runner;
    runner.SetRsync_exe(QStringLiteral(" rsync.exe "));
    EXPECT_EQ(runner.ProgramPath(), Platform::FindRsyncProgram());
    runner.SetRsync_exe(QStringLiteral("tool"));
    EXPECT_EQ(runner.ProgramPath(), QDir::current().absoluteFilePath("tool"));
    runner.SetRsync_parameters(QString());
    runner.SetSource("s");
    runner.SetDestination("d");
    EXPECT_EQ(runner.Arguments(), (QStringList{"--", "s", "d"}));
}

// The write callback deletes the runner on its first delivery. The child still runs its remaining
// steps and creates doneFile, while deliveries stays 1 and terminate is never called.
TEST(Runner, FreedWhileRunningStopsDeliveringButLeavesTheChildRunning) {
    TestDir dir;
    const QString doneFile = dir.File("done");
    auto* runner = new TdmRSyncer;
    int deliveries = 0;
    bool ended = false;
    runner->SetRsync_exe(QStringLiteral(SCRIPTED_CHILD));
    runner->SetRsync_parameters(Emit("out", "first\n") + " sleep:200 lines:5000 touch:" + doneFile);
    runner->SetWriteLine([&](QByteArrayView, bool) {
        ++deliveries;
        delete runner;
    });
    runner->SetTerminate([&](std::uint32_t) { ended = true; });
    runner->Run();
    ASSERT_TRUE(SpinUntil([&] { return QFile::exists(doneFile); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(deliveries, 1);
    EXPECT_FALSE(ended);
}

// The terminate callback deletes the runner from inside its own call; processEvents afterwards
// runs whatever was still queued for the freed runner.
TEST(Runner, TerminateMayFreeTheRunner) {
    auto* runner = new TdmRSyncer;
    bool ended = false;
    runner->SetRsync_exe(QStringLiteral(SCRIPTED_CHILD));
    runner->SetRsync_parameters(Emit("out", "tail"));
    runner->SetTerminate([&](std::uint32_t) {
        delete runner;
        ended = true;
    });
    runner->Run();
    EXPECT_TRUE(SpinUntil([&] { return ended; }));
    QCoreApplication::processEvents();
}

} // namespace

// The modifier runs in the child before exec and calls BecomeStream(1) on the reader's pipe, so
// seq's output reaches the reader instead of the null device set above.
TEST(OutputReader, AFloodWaitsInThePipeWhileAnythingIsUnhandledAndArrivesWhole) {
    TOutputReader reader;
    QProcess child;
    child.setStandardOutputFile(QProcess::nullDevice());
    child.setChildProcessModifier([pipe = &reader.Pipe()] { pipe->BecomeStream(1); });
    child.start(QStringLiteral("seq"), {QStringLiteral("1"), QStringLiteral("2000000")});
    ASSERT_TRUE(child.waitForStarted());
    reader.Start();

    // Nothing is taken: the reader reads once and waits, far short of the whole 14.9 MB.
    QByteArray taken;
    int arrivals = 0;
    QObject::connect(&reader, &TOutputReader::Arrived, [&] { ++arrivals; });
    // Runs the event loop for 500 ms with a condition that never holds; one arrival means the
    // reader read once and then stopped.
    SpinUntil([&] { return false; }, 500);
    EXPECT_EQ(arrivals, 1);
    EXPECT_EQ(child.state(), QProcess::Running) << "the child waits for room in the pipe";
    QByteArray keep;
    while (reader.HasData())
        taken += reader.Take(TOutputReader::ReadSize, keep);
    EXPECT_GT(taken.size(), 0);
    EXPECT_LE(taken.size(), TOutputReader::ReadSize);

    // Taking makes room again, until the child has written everything; a reader that takes everything
    // may also read on by itself.
    bool readOn = false;
    ASSERT_TRUE(SpinUntil([&] {
        do {
            while (reader.HasData())
                taken += reader.Take(TLineAssembler::MaxChunk, keep);
            // ReadMore is retried after every drain; readOn records whether it ever reported more
            // data on its own.
            readOn = reader.ReadMore() || readOn;
        } while (reader.HasData());
        return child.state() == QProcess::NotRunning;
    }));
    EXPECT_TRUE(readOn);
    // After ChildEnded the loop drains what remains, and ReadMore returns false once the stream
    // has ended.
    reader.ChildEnded();
    while (reader.HasData() || reader.ReadMore())
        taken += reader.Take(TLineAssembler::MaxChunk, keep);
    QByteArray expected;
    // The expected bytes are rebuilt exactly as seq prints them, one number per line.
    for (int i = 1; i <= 2000000; ++i)
        expected += QByteArray::number(i) + '\n';
    EXPECT_TRUE(taken == expected) << "got " << taken.size() << " of " << expected.size() << " bytes";
    EXPECT_FALSE(reader.ReadMore()) << "the stream has ended";
}

// Signals sent to this process are only recorded by the handler; the callback runs later from the
// event loop on this thread. Leaving the scope removes the watcher and restores the default
// SIGTERM action.
TEST(TerminationSignals, ArriveAsCallsFromTheEventLoopUntilTheWatcherGoes) {
    QList<int> caught;
    Qt::HANDLE thread = nullptr;
    {
        Platform::TTerminationSignals watcher([&](int signal) {
            caught << signal;
            thread = QThread::currentThreadId();
        });
        // Constructing a second watcher while one exists throws.
        EXPECT_THROW(Platform::TTerminationSignals([](int) {}), Exception) << "one watcher at a time";
        for (const int signal : {SIGTERM, SIGHUP, SIGINT})
            ::kill(::getpid(), signal);
        // Right after kill the handler has run, but no callback may have been made yet.
        EXPECT_TRUE(caught.isEmpty()) << "never from inside the signal handler";
        ASSERT_TRUE(SpinUntil([&] { return caught.size() == 3; }));
    }
    EXPECT_EQ(caught, (QList<int>{SIGTERM, SIGHUP, SIGINT}));
    EXPECT_EQ(thread, QThread::currentThreadId());
    struct sigaction now {};
    ::sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << "the default action is back";
}
