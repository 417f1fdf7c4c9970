// What bringing an application up to date through `orvelanctl sync` costs over bare rsync with the same
// arguments and the same daemon: a fixed overhead that must not grow with the work. For applications of
// 1,000, 10,000 and 100,000 files, each with nothing to do, three commands run in every round in a new
// random order: bare rsync, the floor (sync_floor: a program that links Qt Core, starts rsync with the same
// arguments and waits) and `orvelanctl sync`. A command's overhead is the median of its differences to bare
// rsync within the rounds: the load of the machine drifts between rounds more than within one.
// Targets: orvelanctl's overhead at most 1.5 times the floor's at every size, and at 100,000 files at most
// 1.2 times its own at 1,000.
// Argument: rounds at 1,000 files (120); 10,000 files get half as many, 100,000 files a third (at least 5).
// A single run at 100,000 files spreads by some 30 ms, so an overhead of a few ms needs many rounds there.
#include "RsyncDaemon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

const QString Parameters = QStringLiteral(
    "--contimeout=10 --exclude=*.filepart --copy-links --times --omit-dir-times --recursive --inplace "
    "--compress --verbose --stats --human-readable --info=progress2 --update");

struct TBench {
    TRsyncDaemon Daemon;
    QTemporaryDir Work;

    int Run(const QString& program, const QStringList& args, const QProcessEnvironment& env) const {
        QProcess p;
        p.setWorkingDirectory(Work.path());
        p.setProcessEnvironment(env);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(program, args);
        if (!p.waitForFinished(600000))
            p.kill();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    void Ctl(const QStringList& args) const {
        const int status = Run(
            QStringLiteral(ORVELANCTL),
            args + QStringList{QStringLiteral("--app-file"), Work.filePath(QStringLiteral("settings.xml")),
                               QStringLiteral("--user-file"), Work.filePath(QStringLiteral("user.xml"))},
            QProcessEnvironment::systemEnvironment());
        if (status != 0)
            qFatal("orvelanctl %s failed with %d", qPrintable(args.join(' ')), status);
    }

    // What the launcher gives rsync for the application, as arguments of a bare command.
    void Rsync(const QString& program, const QString& app) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RSYNC_PASSWORD"), Daemon.Password());
        QStringList args =
            QProcess::splitCommand(QString(Parameters + QLatin1Char(' ') + Daemon.PortOption()));
        args << Daemon.BaseSource() + QStringLiteral("/Merged/Update/") + app + QLatin1Char('/')
             << QStringLiteral("Apps/") + app + QLatin1Char('/');
        if (Run(program, args, env) != 0)
            qFatal("%s for %s failed", qPrintable(program), qPrintable(app));
    }

    // An application folder of `files` files of 0.5 to 1.5 KiB on the server, 100 to a folder.
    void Serve(const QString& app, int files) const {
        QRandomGenerator gen(3);
        const QString root = Daemon.UpdateRoot() + QLatin1Char('/') + app;
        for (int i = 0; i < files; ++i) {
            const QString dir = root + QStringLiteral("/d%1").arg(i / 100, 4, 10, QLatin1Char('0'));
            if (i % 100 == 0)
                QDir().mkpath(dir);
            QFile f(dir + QStringLiteral("/f%1.dat").arg(i, 6, 10, QLatin1Char('0')));
            if (!f.open(QIODevice::WriteOnly))
                qFatal("cannot write %s", qPrintable(f.fileName()));
            QByteArray bytes(512 + static_cast<int>(gen.bounded(1024)), Qt::Uninitialized);
            for (char& c : bytes)
                c = static_cast<char>(gen.bounded(256));
            f.write(bytes);
        }
    }
};

double Milliseconds(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct TOverhead {
    int Files = 0;
    double Bare = 0;  // bare rsync's median, ms
    double Floor = 0; // median differences to bare rsync within rounds, ms
    double Ctl = 0;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 120;
    if (argc > 2 || rounds < 1) {
        std::fprintf(stderr, "usage: %s [rounds at 1,000 files (120)]\n", argv[0]);
        return 2;
    }
    TBench bench;
    QString why;
    if (!bench.Daemon.Start(&why))
        qFatal("%s", qPrintable(why));

    const std::array<int, 3> sizes{1000, 10000, 100000};
    QByteArray catalogue = "<k><company><firma>Bench</firma><group><grupa>G</grupa>";
    for (const int files : sizes) {
        const QByteArray name = "Files" + QByteArray::number(files);
        catalogue += "<application><name>" + name + "</name><aplikacija>Apps\\" + name +
                     "\\run.exe</aplikacija>" + "<rsync><remotedirectory>" + name +
                     "/</remotedirectory></rsync></application>";
    }
    catalogue += "</group></company></k>";
    QFile catalogueFile(bench.Work.filePath(QStringLiteral("postavke.xml")));
    if (!catalogueFile.open(QIODevice::WriteOnly) || catalogueFile.write(catalogue) != catalogue.size())
        qFatal("cannot write the catalogue");
    catalogueFile.close();
    bench.Ctl({"settings", "set", "RsyncServer=127.0.0.1", "RsyncModule=" + bench.Daemon.Module(),
               "RsyncUserName=" + bench.Daemon.User(), "RsyncPassword=" + bench.Daemon.Password(),
               "RsyncExtraParameters=" + bench.Daemon.PortOption(), "IcaclsPermissions=false"});
    QDir().mkpath(bench.Work.filePath(QStringLiteral("Apps")));

    std::vector<TOverhead> results;
    for (const int files : sizes) {
        const QString name = QStringLiteral("Files%1").arg(files);
        bench.Serve(name, files);
        const QString rsync = QStringLiteral("rsync");
        const QString floor = QStringLiteral(SYNC_FLOOR);
        const std::array<std::function<void()>, 3> commands{
            [&] { bench.Rsync(rsync, name); },
            [&] { bench.Rsync(floor, name); },
            [&] {
                bench.Ctl({"sync", "--company", "Bench", "--app", name});
            },
        };
        // The first run fills the destination; one more of each warms the caches.
        for (const auto& command : commands)
            command();
        const int n = std::max(5, files == 1000 ? rounds : files == 10000 ? rounds / 2 : rounds / 3);
        std::array<std::vector<double>, 3> ms;
        std::vector<double> floorOver, ctlOver;
        std::array<int, 3> order{0, 1, 2};
        for (int r = 0; r < n; ++r) {
            std::shuffle(order.begin(), order.end(), *QRandomGenerator::global());
            std::array<double, 3> round{};
            for (const int c : order)
                round[c] = Milliseconds(commands[c]);
            for (int c = 0; c < 3; ++c)
                ms[c].push_back(round[c]);
            floorOver.push_back(round[1] - round[0]);
            ctlOver.push_back(round[2] - round[0]);
        }
        const TOverhead o{files, Median(ms[0]), Median(floorOver), Median(ctlOver)};
        std::printf(
            "%6d files, nothing to do, %d rounds: bare rsync %.1f ms; overhead over it: floor %+.1f ms, "
            "orvelanctl sync %+.1f ms (medians: floor %.1f ms, orvelanctl %.1f ms)\n",
            files, n, o.Bare, o.Floor, o.Ctl, Median(ms[1]), Median(ms[2]));
        std::fflush(stdout);
        results.push_back(o);
    }

    // A ratio of overheads says something only when both are above zero; at or below it, the overhead is
    // within the noise of the run and the target cannot be told.
    const auto ratio = [](const char* label, double subject, double base, double target) {
        if (subject <= 0 || base <= 0) {
            std::printf(
                "RATIO %s: cannot tell (%.1f ms / %.1f ms: an overhead at or below zero is within the "
                "noise; run more rounds)\n",
                label, subject, base);
            return false;
        }
        const double value = subject / base;
        std::printf("RATIO %s: %.2f (%.1f ms / %.1f ms; target <= %.2f) %s\n", label, value, subject, base,
                    target, value <= target ? "met" : "NOT met");
        return value <= target;
    };
    bool met = true;
    for (const TOverhead& o : results) {
        const std::string label =
            "orvelanctl overhead / floor overhead, " + std::to_string(o.Files) + " files";
        met = ratio(label.c_str(), o.Ctl, o.Floor, 1.5) && met;
    }
    const std::string growth = "orvelanctl overhead at " + std::to_string(results.back().Files) +
                               " files / at " + std::to_string(results.front().Files) + " files";
    met = ratio(growth.c_str(), results.back().Ctl, results.front().Ctl, 1.2) && met;
    std::printf("sync overhead targets: %s\n", met ? "met" : "NOT met");
    return 0;
}
