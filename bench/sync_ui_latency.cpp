// (c) While a child floods 50 MB of output through the runner and the console logic, the longest gap between
// two ticks of a 10 ms timer on the UI thread, against the same timer on an idle loop for as long. Then the
// same gap with 1, 2, 4, 8 and 16 update consoles (their windows) open at once, each receiving a flood of
// 20 MB, against the 50 ms target and against one console in the same run.
// The gap counts the time the thread waits for a core too; what it ran itself within the gap is shown beside.
// Arguments: [bytes of the single flood (50 MiB)] [bytes of each console's flood (20 MiB)] [most consoles
// (16)] [rounds (5)].
#include "SyncSession.h"
#include "frmConsole.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

class TNullView : public TSyncView {
public:
    void ShowConsole() override {}
    void SetProgressMarquee(bool) override {}
    void SetProgress(int, const QString&) override {}
    void SetLabel(const QString&) override {}
    void SetBusyCursor(bool) override {}
    bool ConfirmStop(const QString&) override { return false; }
    void ShowFailureReport(const QString&) override {}
    void CloseConsole() override { Closed = true; }
    bool Closed = false;
};

struct TGap {
    double Ms = 0;
    double RanMs = 0;      // how long the thread itself ran in it: the rest it waited for a core
    double RoundRanMs = 0; // how long the thread ran in the whole round
    double EndedAtMs = 0;  // when the gap ended, from the start of the loop
};

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Longest gap between ticks of a 10 ms timer while the loop runs until done() or for at most ms.
TGap LongestGap(const std::function<bool()>& done, qint64 ms) {
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 last = 0;
    double lastCpu = ThreadCpuMs();
    TGap longest;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        const double cpu = ThreadCpuMs();
        if (static_cast<double>(now - last) / 1e6 > longest.Ms) {
            longest.Ms = static_cast<double>(now - last) / 1e6;
            longest.RanMs = cpu - lastCpu;
            longest.EndedAtMs = static_cast<double>(now) / 1e6;
        }
        last = now;
        lastCpu = cpu;
        if (done() || now / 1000000 >= ms)
            loop.quit();
    });
    clock.start();
    tick.start(10);
    loop.exec();
    return longest;
}

// The longest gap while so many consoles run at once, each with a flood of bytes; Ms -1 when they did not
// end.
TGap ConsolesGap(int count, long long bytes, qint64& took) {
    QTemporaryDir dir;
    int closed = 0;
    QElapsedTimer run;
    run.start();
    for (int i = 0; i < count; ++i) {
        auto* console = new TfmConsole;
        console->SetRsync_exe(QStringLiteral(FLOOD_CHILD));
        console->SetRsync_parameters(QStringLiteral("flood:%1").arg(bytes));
        console->SetBaseSource(QStringLiteral("u@h::m/"));
        console->SetApplicationDirectory(QStringLiteral("App/"));
        console->SetDestination(dir.filePath(QString::number(i)));
        console->Session().SetMarkFolder(dir.filePath(QStringLiteral("marks")));
        console->SetMyOnClose([&closed] { ++closed; });
        console->Run();
    }
    const double ran = ThreadCpuMs();
    TGap gap = LongestGap([&] { return closed == count; }, 600000);
    gap.RoundRanMs = ThreadCpuMs() - ran;
    took = run.elapsed();
    return closed == count ? gap : TGap{-1, 0};
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const long long bytes = argc > 1 ? std::atoll(argv[1]) : 50LL * 1024 * 1024;
    const long long consoleBytes = argc > 2 ? std::atoll(argv[2]) : 20LL * 1024 * 1024;
    const int mostConsoles = argc > 3 ? std::atoi(argv[3]) : 16;
    const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;

    TNullView view;
    TSyncSession session(view);
    session.SetRsync_exe(QStringLiteral(FLOOD_CHILD));
    session.SetRsync_parameters(QStringLiteral("flood:%1").arg(bytes));
    QTemporaryDir dest;
    session.SetDestination(dest.path());
    QElapsedTimer run;
    run.start();
    session.Run();
    const double flooded = LongestGap([&] { return view.Closed; }, 600000).Ms;
    const qint64 took = run.elapsed();
    if (!view.Closed) {
        std::printf("flood did not finish\n");
        return 1;
    }
    const double idle = LongestGap([] { return false; }, took).Ms;
    std::printf("flood of %lld bytes: %lld ms, %lld transcript lines\n", bytes, static_cast<long long>(took),
                static_cast<long long>(session.ConsoleOutput().Count()));
    std::printf("longest timer gap: flood %.1f ms, idle %.1f ms (target: flood < 50 ms) %s\n", flooded, idle,
                flooded < 50 ? "met" : "NOT met");
    std::printf("RATIO longest gap flood / idle: %.2f\n", idle > 0 ? flooded / idle : 0.0);

    // A flood of 20 MB takes a console well under a second, so each count runs several rounds; the figure
    // is their median, and the worst round is shown beside it.
    double single = 0;
    for (int count = 1; count <= mostConsoles; count *= 2) {
        std::vector<TGap> gaps;
        std::vector<qint64> tooks;
        for (int round = 0; round < rounds; ++round) {
            qint64 took = 0;
            gaps.push_back(ConsolesGap(count, consoleBytes, took));
            tooks.push_back(took);
            if (gaps.back().Ms < 0) {
                std::printf("%d consoles did not finish\n", count);
                return 1;
            }
        }
        std::sort(gaps.begin(), gaps.end(), [](const TGap& a, const TGap& b) { return a.Ms < b.Ms; });
        std::sort(tooks.begin(), tooks.end());
        const TGap& median = gaps[gaps.size() / 2];
        const TGap& worst = gaps.back();
        if (count == 1)
            single = median.Ms;
        std::printf(
            "%2d consoles, %lld bytes each, %d rounds: %lld ms a round (the thread ran %.0f ms), longest "
            "timer gap %.1f ms (the thread ran %.1f ms of it, ending %.0f ms into the round), worst round "
            "%.1f ms (ran %.1f ms, ending at %.0f ms)\n",
            count, consoleBytes, rounds, static_cast<long long>(tooks[tooks.size() / 2]), median.RoundRanMs,
            median.Ms, median.RanMs, median.EndedAtMs, worst.Ms, worst.RanMs, worst.EndedAtMs);
        std::printf("RATIO longest gap, %d consoles / 50 ms target: %.2f (%.2f of one console's gap; target "
                    "< 1) %s\n",
                    count, median.Ms / 50, single > 0 ? median.Ms / single : 0.0,
                    median.Ms < 50 ? "met" : "NOT met");
    }
    return 0;
}
