// (a) Line assembly plus the console's handling of a recorded 1 MB verbose rsync output, against a plain
// memchr line split of the same bytes.
#include "LineAssembler.h"
#include "RsyncDaemon.h"
#include "SyncSession.h"
#include "sync_bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstring>

namespace {

// The recorded bytes, filled once in main before any benchmark runs; both benchmarks only read
// them.
QByteArray Recording;

// A view that drops everything the session shows except the last label text, so the timing covers
// the session's work and no drawing.
class TNullView : public TSyncView {
public:
    void ShowConsole() override {}
    void SetProgressMarquee(bool) override {}
    void SetProgress(int, const QString&) override {}
    void SetLabel(const QString& text) override { Last = text; }
    void SetBusyCursor(bool) override {}
    bool ConfirmStop(const QString&) override { return false; }
    void ShowFailureReport(const QString&) override {}
    void CloseConsole() override {}
    QString Last;
};

// Real rsync output: a verbose transfer of many small files from a local daemon, repeated up to 1 MB.
QByteArray Record() {
    TRsyncDaemon daemon;
    QString why;
    // Without a daemon there is no output to record, so the program stops with the reason Start
    // gave.
    if (!daemon.Start(&why))
        qFatal("%s", qPrintable(why));
    const QString app = daemon.UpdateRoot() + QStringLiteral("/App");
    // The fixed seed 7 gives the same file sizes, and so the same recording, in every run.
    QRandomGenerator gen(7);
    // 20 folders of 150 files each, 3,000 files in all, each of 1,500 to 4,499 bytes of 'x'.
    for (int d = 0; d < 20; ++d) {
        const QString dir = app + QStringLiteral("/modul%1").arg(d, 2, 10, QLatin1Char('0'));
        QDir().mkpath(dir);
        for (int f = 0; f < 150; ++f) {
            QFile file(dir + QStringLiteral("/datoteka_%1.dat").arg(f, 4, 10, QLatin1Char('0')));
            file.open(QIODevice::WriteOnly);
            QByteArray bytes(1500 + static_cast<int>(gen.bounded(3000)), 'x');
            file.write(bytes);
        }
    }
    QTemporaryDir dest;
    QProcess rsync;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RSYNC_PASSWORD"), daemon.Password());
    rsync.setProcessEnvironment(env);
    // --verbose prints a line per file and --info=progress2 adds progress output, the kind of text
    // the console has to handle.
    QStringList args = QProcess::splitCommand(QStringLiteral(
        "--contimeout=10 --exclude=*.filepart --copy-links --times --omit-dir-times --recursive --inplace "
        "--compress --verbose --stats --human-readable --info=progress2 --update"));
    args << daemon.PortOption() << daemon.BaseSource() + QStringLiteral("/Merged/Update/App/") << dest.path();
    rsync.start(QStringLiteral("rsync"), args);
    // Waits at most 120 s; whatever rsync wrote by then is used.
    rsync.waitForFinished(120000);
    const QByteArray once = rsync.readAllStandardOutput();
    // Empty output leaves nothing to measure, so the program stops and shows rsync's error output.
    if (once.isEmpty())
        qFatal("rsync wrote nothing: %s", rsync.readAllStandardError().constData());
    QByteArray out;
    // Repeats the output until it reaches at least 1 MiB, then cuts it to exactly 1,048,576 bytes:
    // an output of 300,000 bytes is taken four times (1,200,000) and cut, so the last copy ends
    // mid-line.
    while (out.size() < 1024 * 1024)
        out += once;
    out.truncate(1024 * 1024);
    return out;
}

void BM_MemchrSplit(benchmark::State& state) {
    for (auto _ : state) {
        const char* p = Recording.constData();
        const char* end = p + Recording.size();
        size_t lines = 0;
        size_t longest = 0;
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            // A last line without a newline still counts: stop becomes end, and p = end + 1 ends
            // the loop.
            const char* stop = nl ? nl : end;
            longest = std::max(longest, static_cast<size_t>(stop - p));
            ++lines;
            p = stop + 1;
        }
        benchmark::DoNotOptimize(lines);
        benchmark::DoNotOptimize(longest);
    }
    // The byte count lets the library print a throughput next to the time.
    state.SetBytesProcessed(state.iterations() * Recording.size());
}

void BM_AssemblyAndConsole(benchmark::State& state) {
    for (auto _ : state) {
        // View, session and assembler are made anew in each iteration, so every iteration starts
        // empty and their construction is timed too.
        TNullView view;
        TSyncSession session(view);
        TLineAssembler assembler;
        const auto deliver = [&](QByteArrayView line, bool startsOnNewLine) {
            session.HandleOutputLine(line, startsOnNewLine);
        };
        // Slices of at most MaxChunk bytes; min keeps the last, shorter slice inside the
        // recording.
        for (qsizetype at = 0; at < Recording.size(); at += TLineAssembler::MaxChunk)
            assembler.Feed(QByteArrayView(Recording.constData() + at,
                                          std::min(TLineAssembler::MaxChunk, Recording.size() - at)),
                           deliver);
        // Finish comes after the last Feed, with the same callback, so the session also gets what
        // the assembler still holds.
        assembler.Finish(deliver);
        // What the view timer does at most every 40 ms; the whole MB takes less than that.
        session.FlushView();
        // DoNotOptimize on the line count and the last label keeps the compiler from dropping work
        // whose results nothing else reads.
        benchmark::DoNotOptimize(session.ConsoleOutput().Count());
        benchmark::DoNotOptimize(view.Last);
    }
    state.SetBytesProcessed(state.iterations() * Recording.size());
}

BENCHMARK(BM_MemchrSplit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AssemblyAndConsole)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Recording = Record();
    // These counts show what input the benchmarks are measured on.
    std::printf("recorded %lld bytes, %lld lines, %lld carriage returns, %lld percent signs\n",
                static_cast<long long>(Recording.size()), static_cast<long long>(Recording.count('\n')),
                static_cast<long long>(Recording.count('\r')), static_cast<long long>(Recording.count('%')));
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The ratio uses the times the reporter kept during the run; a target of 5 allows assembly
    // plus console five times the plain split.
    reporter.PrintRatio("line assembly + console vs memchr split", "BM_AssemblyAndConsole", "BM_MemchrSplit",
                        5.0);
    benchmark::Shutdown();
    return 0;
}
