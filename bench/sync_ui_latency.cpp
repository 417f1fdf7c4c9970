// (c) While a child floods 50 MB of output through the runner and the console logic, the longest gap between
// two ticks of a 10 ms timer on the UI thread, against the same timer on an idle loop for as long. Then the
// same gap with 1, 2, 4, 8 and 16 update consoles (their windows) open at once, each receiving a flood of
// 20 MB, against the 50 ms target and against one console in the same run.
// Arguments: [bytes of the single flood (50 MiB)] [bytes of each console's flood (20 MiB)] [most consoles
// (16)].
#include "SyncSession.h"
#include "frmConsole.h"

#include <QApplication>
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

// The longest gap while so many consoles run at once, each with a flood of bytes; -1 when they did not end.
double ConsolesGap(int count, long long bytes, qint64& took) {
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
    const double gap = LongestGap([&] { return closed == count; }, 600000);
    took = run.elapsed();
    return closed == count ? gap : -1;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const long long bytes = argc > 1 ? std::atoll(argv[1]) : 50LL * 1024 * 1024;
    const long long consoleBytes = argc > 2 ? std::atoll(argv[2]) : 20LL * 1024 * 1024;
    const int mostConsoles = argc > 3 ? std::atoi(argv[3]) : 16;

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

    double single = 0;
    for (int count = 1; count <= mostConsoles; count *= 2) {
        qint64 consolesTook = 0;
        const double gap = ConsolesGap(count, consoleBytes, consolesTook);
        if (gap < 0) {
            std::printf("%d consoles did not finish\n", count);
            return 1;
        }
        if (count == 1)
            single = gap;
        std::printf("%2d consoles, %lld bytes each: %lld ms, longest timer gap %.1f ms\n", count,
                    consoleBytes, static_cast<long long>(consolesTook), gap);
        std::printf(
            "RATIO longest gap, %d consoles / 50 ms target: %.2f (%.2f of one console's gap; target < "
            "1) %s\n",
            count, gap / 50, single > 0 ? gap / single : 0.0, gap < 50 ? "met" : "NOT met");
    }
    return 0;
}
