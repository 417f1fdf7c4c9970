// (b) Bringing a 10,000-file application up to date through `orvelanctl sync`, against bare rsync with the
// same arguments and the same daemon, with nothing to do and with everything to do: as interleaved
// repetitions, then as pairs of runs one right after the other.
// Arguments: [iterations per repetition (3)] [files (10000)] [pairs (120; half as many with everything to do)].
#include "RsyncDaemon.h"
#include "sync_bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace {

const QString Parameters = QStringLiteral(
    "--contimeout=10 --exclude=*.filepart --copy-links --times --omit-dir-times --recursive --inplace "
    "--compress --verbose --stats --human-readable --info=progress2 --update");
int Files = 10000;

TRsyncDaemon* Daemon = nullptr;
QTemporaryDir* Work = nullptr;

int Run(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    p.setWorkingDirectory(Work->path());
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForFinished(600000))
        p.kill();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

void Ctl(const QStringList& args) {
    const int status =
        Run(QStringLiteral(ORVELANCTL),
            args + QStringList{QStringLiteral("--app-file"), Work->filePath(QStringLiteral("settings.xml")),
                               QStringLiteral("--user-file"), Work->filePath(QStringLiteral("user.xml"))},
            QProcessEnvironment::systemEnvironment());
    if (status != 0)
        qFatal("orvelanctl %s failed with %d", qPrintable(args.join(' ')), status);
}

// What the runner gives rsync for the application, as a bare command.
void BareRsync() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RSYNC_PASSWORD"), Daemon->Password());
    QStringList args = QProcess::splitCommand(QString(Parameters + QLatin1Char(' ') + Daemon->PortOption()));
    args << Daemon->BaseSource() + QStringLiteral("/Merged/Update/Big/") << QStringLiteral("Apps/Big/");
    if (Run(QStringLiteral("rsync"), args, env) != 0)
        qFatal("bare rsync failed");
}

void Orvelanctl() {
    Ctl({"sync", "--company", "Bench", "--app", "Big"});
}

// rsync creates only the last folder of the destination; the launcher's console creates all of it.
void Clear() {
    QDir(Work->filePath(QStringLiteral("Apps/Big"))).removeRecursively();
    QDir().mkpath(Work->filePath(QStringLiteral("Apps")));
}

void Prepare() {
    QRandomGenerator gen(3);
    const QString root = Daemon->UpdateRoot() + QStringLiteral("/Big");
    for (int i = 0; i < Files; ++i) {
        const QString dir = root + QStringLiteral("/d%1").arg(i / 100, 3, 10, QLatin1Char('0'));
        if (i % 100 == 0)
            QDir().mkpath(dir);
        QFile f(dir + QStringLiteral("/f%1.dat").arg(i, 5, 10, QLatin1Char('0')));
        f.open(QIODevice::WriteOnly);
        QByteArray bytes(512 + static_cast<int>(gen.bounded(1024)), Qt::Uninitialized);
        for (char& c : bytes)
            c = static_cast<char>(gen.bounded(256));
        f.write(bytes);
    }
    QFile catalogue(Work->filePath(QStringLiteral("postavke.xml")));
    catalogue.open(QIODevice::WriteOnly);
    catalogue.write(
        "<k><company><firma>Bench</firma><group><grupa>G</grupa><application><name>Big</name>"
        "<aplikacija>Apps\\Big\\big.exe</aplikacija><rsync><remotedirectory>Big/</remotedirectory>"
        "</rsync></application></group></company></k>");
    catalogue.close();
    Ctl({"settings", "set", "RsyncServer=127.0.0.1", "RsyncModule=" + Daemon->Module(),
         "RsyncUserName=" + Daemon->User(), "RsyncPassword=" + Daemon->Password(),
         "RsyncExtraParameters=" + Daemon->PortOption(), "IcaclsPermissions=false"});
}

void BM_BareRsyncNoChange(benchmark::State& state) {
    for (auto _ : state)
        BareRsync();
}
void BM_OrvelanctlNoChange(benchmark::State& state) {
    for (auto _ : state)
        Orvelanctl();
}
void BM_BareRsyncFull(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Clear();
        state.ResumeTiming();
        BareRsync();
    }
}
void BM_OrvelanctlFull(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Clear();
        state.ResumeTiming();
        Orvelanctl();
    }
}

double Milliseconds(void (*run)()) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Bare rsync and orvelanctl one right after the other, which goes first taking turns, so that both meet the
// same load on the machine; prepare runs untimed before each. The figure is bare rsync's median plus the
// median of the differences within the pairs, over that median: slow changes of load move the repetitions
// above (and each side's own median) as much as the margin, and the differences shrug them off. A single
// bare run spreads by about 15 ms, so it takes some 100 pairs to pin the difference within 2 to 3 ms.
void PrintPaired(const char* label, void (*prepare)(), int pairs) {
    std::vector<double> bare, ctl, difference;
    for (int i = 0; i < pairs; ++i) {
        double b = 0, c = 0;
        for (int turn = 0; turn < 2; ++turn) {
            prepare();
            if ((turn == 0) == (i % 2 == 0))
                b = Milliseconds(BareRsync);
            else
                c = Milliseconds(Orvelanctl);
        }
        bare.push_back(b);
        ctl.push_back(c);
        difference.push_back(c - b);
    }
    const double ratio = (Median(bare) + Median(difference)) / Median(bare);
    std::printf("PAIRED orvelanctl sync vs bare rsync, %s: %.3f (median difference %.1f ms over %d pairs on "
                "bare rsync's median %.1f ms; orvelanctl's median %.1f ms; target <= 1.05) %s\n",
                label, ratio, Median(difference), pairs, Median(bare), Median(ctl),
                ratio <= 1.05 ? "met" : "NOT met");
}

void Nothing() {}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TRsyncDaemon daemon;
    QTemporaryDir work;
    Daemon = &daemon;
    Work = &work;
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    if (argc > 2)
        Files = std::atoi(argv[2]);
    QString why;
    if (!daemon.Start(&why))
        qFatal("%s", qPrintable(why));
    Prepare();
    Clear();
    BareRsync(); // warm the caches and fill the destination for the no-change runs

    // Repetitions run in random interleaved order, so that a change of load on the machine hits both sides
    // alike.
    const std::pair<const char*, void (*)(benchmark::State&)> cases[] = {
        {"BM_BareRsyncNoChange", BM_BareRsyncNoChange},
        {"BM_OrvelanctlNoChange", BM_OrvelanctlNoChange},
        {"BM_BareRsyncFull", BM_BareRsyncFull},
        {"BM_OrvelanctlFull", BM_OrvelanctlFull},
    };
    for (const auto& [name, function] : cases)
        benchmark::RegisterBenchmark(name, function)
            ->Iterations(rounds)
            ->Repetitions(12)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("orvelanctl sync vs bare rsync, no change", "BM_OrvelanctlNoChange",
                        "BM_BareRsyncNoChange", 1.05);
    reporter.PrintRatio("orvelanctl sync vs bare rsync, full", "BM_OrvelanctlFull", "BM_BareRsyncFull", 1.05);
    const int pairs = argc > 3 ? std::atoi(argv[3]) : 120;
    PrintPaired("no change", Nothing, pairs);
    PrintPaired("full", Clear, pairs / 2);
    benchmark::Shutdown();
    return 0;
}
