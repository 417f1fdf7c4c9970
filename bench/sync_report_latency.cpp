// The failure report of a run whose rsync wrote many error lines: the longest gap between two ticks of a
// 10 ms timer on the window's thread, from the start of the run until the report has been on screen for a
// while, against the same with a report of 10 lines, and the peak memory of the process. Each count runs in
// a process of its own. Arguments: [error line counts (1000 10000 100000 1000000)].
#include "frmConsole.h"
#include "frmMessage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr double TargetMs = 50;
constexpr int BaselineLines = 10;

// One run with a report of so many error lines: prints "gap MS peak MIB".
int RunOne(long long lines) {
    QTemporaryDir dir;
    bool closed = false;
    auto* console = new TfmConsole;
    console->SetRsync_exe(QStringLiteral(FLOOD_CHILD));
    console->SetRsync_parameters(QStringLiteral("errlines:%1 exit:23").arg(lines));
    console->SetBaseSource(QStringLiteral("u@h::m/"));
    console->SetApplicationDirectory(QStringLiteral("App/"));
    console->SetDestination(dir.filePath(QStringLiteral("app")));
    console->Session().SetMarkFolder(dir.filePath(QStringLiteral("marks")));
    console->SetMyOnClose([&closed] { closed = true; });

    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    qint64 shownAt = -1;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
        auto* report = qobject_cast<TfmMessage*>(QApplication::activeModalWidget());
        if (!report)
            return;
        // On screen for 200 ms, so that its first paints count too.
        if (shownAt < 0)
            shownAt = now;
        else if (now - shownAt > 200000000)
            report->btOK()->click();
    });
    clock.start();
    tick.start(10);
    console->Run();
    QEventLoop loop;
    while (!closed)
        loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (shownAt < 0) {
        std::printf("no report\n");
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("gap %.1f peak %.1f\n", static_cast<double>(longest) / 1e6,
                static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}

struct TResult {
    double GapMs = -1;
    double PeakMiB = -1;
};

TResult Measure(const QString& self, long long lines) {
    QProcess one;
    one.start(self, {QStringLiteral("--one"), QString::number(lines)});
    one.waitForFinished(-1);
    const QStringList words = QString::fromLatin1(one.readAllStandardOutput()).split(QLatin1Char(' '));
    if (one.exitCode() != 0 || words.size() < 4)
        qFatal("the run of %lld error lines failed", lines);
    return {words[1].toDouble(), words[3].toDouble()};
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == QLatin1String("--one"))
        return RunOne(args[1].toLongLong());

    QList<long long> counts{1000, 10000, 100000, 1000000};
    if (!args.isEmpty()) {
        counts.clear();
        for (const QString& a : args)
            counts << a.toLongLong();
    }
    const QString self = QCoreApplication::applicationFilePath();
    Measure(self, BaselineLines); // warms the file caches
    const TResult baseline = Measure(self, BaselineLines);
    std::printf("report of %d error lines: longest gap %.1f ms, peak %.1f MiB\n", BaselineLines,
                baseline.GapMs, baseline.PeakMiB);
    for (const long long lines : counts) {
        const TResult r = Measure(self, lines);
        std::printf("report of %lld error lines: longest gap %.1f ms, peak %.1f MiB\n", lines, r.GapMs,
                    r.PeakMiB);
        std::printf(
            "RATIO longest gap, report of %lld error lines / %.0f ms target: %.2f (%.2f of the gap with "
            "%d lines; target <= 1) %s\n",
            lines, TargetMs, r.GapMs / TargetMs, r.GapMs / baseline.GapMs, BaselineLines,
            r.GapMs <= TargetMs ? "met" : "NOT met");
    }
    return 0;
}
