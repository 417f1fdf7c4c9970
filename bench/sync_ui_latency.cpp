// (c) While a child floods 50 MB of output through the runner and the console logic, the longest gap between
// two ticks of a 10 ms timer on the UI thread, against the same timer on an idle loop for as long.
#include "SyncSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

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

// Longest gap in ms between ticks of a 10 ms timer while the loop runs until done() or for at most ms.
double LongestGap(const std::function<bool()>& done, qint64 ms) {
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
        if (done() || now / 1000000 >= ms)
            loop.quit();
    });
    clock.start();
    tick.start(10);
    loop.exec();
    return static_cast<double>(longest) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const long long bytes = argc > 1 ? std::atoll(argv[1]) : 50LL * 1024 * 1024;

    TNullView view;
    TSyncSession session(view);
    session.SetRsync_exe(QStringLiteral(FLOOD_CHILD));
    session.SetRsync_parameters(QStringLiteral("flood:%1").arg(bytes));
    QTemporaryDir dest;
    session.SetDestination(dest.path());
    QElapsedTimer run;
    run.start();
    session.Run();
    const double flooded = LongestGap([&] { return view.Closed; }, 600000);
    const qint64 took = run.elapsed();
    if (!view.Closed) {
        std::printf("flood did not finish\n");
        return 1;
    }
    const double idle = LongestGap([] { return false; }, took);
    std::printf("flood of %lld bytes: %lld ms, %lld transcript lines\n", bytes, static_cast<long long>(took),
                static_cast<long long>(session.ConsoleOutput().Count()));
    std::printf("longest timer gap: flood %.1f ms, idle %.1f ms (target: flood < 50 ms) %s\n", flooded, idle,
                flooded < 50 ? "met" : "NOT met");
    std::printf("RATIO longest gap flood / idle: %.2f\n", idle > 0 ? flooded / idle : 0.0);
    return 0;
}
