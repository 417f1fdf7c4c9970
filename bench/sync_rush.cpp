// The morning rush: 40 `orvelanctl sync` processes start together against a daemon with "max connections =
// 4", each fetching a 2 MB application into its own folder; the busy ones wait and try again. The baseline is
// the same 40 synchronisations run one after another against a daemon without a connection limit. Rounds take
// turns (rush first, then serial first), and the ratio is of the medians.
// Arguments: [rounds (3)] [clients (40)].
#include "RsyncDaemon.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

int Clients = 40;

struct TSite {
    TRsyncDaemon* Daemon;
    QString Folder; // settings, catalogue and one folder per client
};

QByteArray RandomBytes(qsizetype size, quint32 seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

QStringList SettingsFiles(const TSite& site) {
    return {"--app-file", site.Folder + "/settings.xml", "--user-file", site.Folder + "/user.xml"};
}

void Prepare(const TSite& site) {
    const QString app = site.Daemon->UpdateRoot() + "/Rush";
    WriteFile(app + "/rush.exe", RandomBytes(1536 * 1024, 7));
    WriteFile(app + "/data/rush.dat", RandomBytes(512 * 1024, 8));
    WriteFile(site.Folder + "/postavke.xml",
              "<k><company><firma>Ured</firma><group><grupa>G</grupa><application><name>Rush</name>"
              "<aplikacija>Apps\\Rush\\rush.exe</aplikacija><rsync><remotedirectory>Rush/</remotedirectory>"
              "</rsync></application></group></company></k>");
    QProcess set;
    set.start(QStringLiteral(ORVELANCTL),
              QStringList{"settings", "set", "RsyncServer=127.0.0.1", "RsyncModule=" + site.Daemon->Module(),
                          "RsyncUserName=" + site.Daemon->User(), "RsyncPassword=" + site.Daemon->Password(),
                          "RsyncExtraParameters=" + site.Daemon->PortOption()} +
                  SettingsFiles(site));
    if (!set.waitForFinished(60000) || set.exitCode() != 0)
        qFatal("orvelanctl settings set failed");
}

std::unique_ptr<QProcess> Client(const TSite& site, int i) {
    const QString folder = site.Folder + QStringLiteral("/pc%1").arg(i);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    auto p = std::make_unique<QProcess>();
    p->setWorkingDirectory(folder);
    p->setStandardErrorFile(QProcess::nullDevice());
    p->setProgram(QStringLiteral(ORVELANCTL));
    p->setArguments(QStringList{"sync", "--company", "Ured", "--app", "Rush", "--json", "--file",
                                site.Folder + "/postavke.xml"} +
                    SettingsFiles(site));
    return p;
}

// Waits for the client; its attempts, or a fatal error when it failed.
int Finish(QProcess& p) {
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        qFatal("a client failed: %s", p.readAllStandardOutput().constData());
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object()["attempts"].toInt();
}

// Seconds for all clients one after another; the folders are made before the clock starts.
double Serial(const TSite& site) {
    std::vector<std::unique_ptr<QProcess>> clients;
    for (int i = 0; i < Clients; ++i)
        clients.push_back(Client(site, i));
    QElapsedTimer clock;
    clock.start();
    for (auto& p : clients) {
        p->start();
        Finish(*p);
    }
    return clock.nsecsElapsed() / 1e9;
}

// Seconds for all clients started together; attempts gets the most attempts any client needed.
double Rush(const TSite& site, int& attempts) {
    std::vector<std::unique_ptr<QProcess>> clients;
    for (int i = 0; i < Clients; ++i)
        clients.push_back(Client(site, i));
    QElapsedTimer clock;
    clock.start();
    for (auto& p : clients)
        p->start();
    attempts = 0;
    for (auto& p : clients)
        attempts = std::max(attempts, Finish(*p));
    return clock.nsecsElapsed() / 1e9;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    if (argc > 2)
        Clients = std::max(1, std::atoi(argv[2]));
    TRsyncDaemon open;
    TRsyncDaemon::TOptions limited;
    limited.MaxConnections = 4;
    TRsyncDaemon busy(limited);
    QString why;
    if (!open.Start(&why) || !busy.Start(&why))
        qFatal("%s", qPrintable(why));
    QTemporaryDir work;
    const TSite serialSite{&open, work.filePath("serial")};
    const TSite rushSite{&busy, work.filePath("rush")};
    Prepare(serialSite);
    Prepare(rushSite);

    std::vector<double> serial, rush;
    for (int round = 0; round < rounds; ++round) {
        int attempts = 0;
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == (round % 2 == 0))
                rush.push_back(Rush(rushSite, attempts));
            else
                serial.push_back(Serial(serialSite));
        }
        std::printf("round %d: rush %.2f s (most attempts of one client: %d), one after another %.2f s\n",
                    round + 1, rush.back(), attempts, serial.back());
    }
    const double ratio = Median(rush) / Median(serial);
    std::printf("RATIO rush of %d against 4 connections vs %d one after another: %.3f (%.2f s / %.2f s, "
                "medians of %d rounds; target <= 1.50) %s\n",
                Clients, Clients, ratio, Median(rush), Median(serial), rounds,
                ratio <= 1.5 ? "met" : "NOT met");
    return 0;
}
