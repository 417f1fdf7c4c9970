// Checks a signed application folder of 10,000 files (200 MB in 100 folders) as the launcher does before a
// start, and in the same run hashes the same files with b2sum (one process for all of them, as
// `b2sum FILE...`). Prints the medians of a few rounds and of the ratios within each round: with nothing
// changed since the last check (the cache of verified files answers for every file), and with every file
// changed (each one's time stamp moved, so every file is hashed again).

#include "Trust.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sys/time.h>
#include <vector>

namespace {

constexpr int Folders = 100;
constexpr int FilesPerFolder = 100;
constexpr qint64 TotalBytes = 200LL * 1000 * 1000;
constexpr int Rounds = 9;

bool Run(const QString& program, const QStringList& args, const QString& folder = {}) {
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    p.closeWriteChannel();
    return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Sizes from 1 KB to 39 KB around the mean, so that the total is 200 MB.
QStringList WriteFolder(const QString& folder) {
    QStringList files;
    const qint64 mean = TotalBytes / (Folders * FilesPerFolder);
    QByteArray bytes(2 * mean, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 7919) >> 3);
    for (int d = 0; d < Folders; ++d) {
        const QString sub = QStringLiteral("modul%1").arg(d, 3, 10, QLatin1Char('0'));
        QDir().mkpath(folder + "/" + sub);
        for (int f = 0; f < FilesPerFolder; ++f) {
            const qint64 size = mean + ((f % 2) ? 1 : -1) * (mean - 1000) * (f % 10) / 10;
            const QString name = sub + QStringLiteral("/datoteka%1.bin").arg(f);
            QFile out(folder + "/" + name);
            bytes[0] = static_cast<char>(d);
            bytes[1] = static_cast<char>(f);
            if (!out.open(QIODevice::WriteOnly) || out.write(bytes.constData(), size) != size)
                return {};
            files << name;
        }
    }
    return files;
}

void Touch(const QString& folder, const QStringList& files, qint64 seconds) {
    const timeval times[2] = {{seconds, 0}, {seconds, 0}};
    for (const QString& f : files)
        ::utimes(QFile::encodeName(folder + "/" + f).constData(), times);
}

} // namespace

int main() {
    QTemporaryDir dir;
    const QString root = dir.path();
    const QString folder = root + "/app";
    std::printf("writing %d files, %lld MB ...\n", Folders * FilesPerFolder, TotalBytes / 1000000);
    const QStringList files = WriteFolder(folder);
    if (files.isEmpty()) {
        std::fprintf(stderr, "cannot write the folder\n");
        return 1;
    }
    QDir().mkpath(root + "/exe");
    QFile manifest(folder + "/" + Trust::ManifestFileName);
    if (!manifest.open(QIODevice::WriteOnly) || manifest.write(Trust::BuildManifest(folder)) < 0)
        return 1;
    manifest.close();
    if (!Run("minisign", {"-G", "-W", "-p", root + "/exe/" + Trust::RootFileName, "-s", root + "/k.key"}) ||
        !Run("minisign", {"-S", "-s", root + "/k.key", "-m", manifest.fileName(), "-t", "version=1"})) {
        std::fprintf(stderr, "minisign failed\n");
        return 1;
    }
    const auto trust = Trust::TTrust::Load(root + "/exe", root + "/cfg/postavke_lokalno.xml");
    // Warms the page cache for both sides, and fills the cache of verified files.
    if (!Run("b2sum", files, folder))
        return 1;
    trust->CheckApplication(folder);

    // The machine is shared, and its load drifts within seconds: each round measures b2sum and both checks
    // back to back, and the ratios are taken within the round.
    std::vector<double> b2sum, unchanged, changed, unchangedRatio, changedRatio;
    QElapsedTimer t;
    for (int r = 0; r < Rounds; ++r) {
        t.start();
        Run("b2sum", files, folder);
        b2sum.push_back(t.nsecsElapsed() / 1e6);

        t.start();
        trust->CheckApplication(folder);
        unchanged.push_back(t.nsecsElapsed() / 1e6);

        Touch(folder, files, 1700000000 + r);
        t.start();
        trust->CheckApplication(folder);
        changed.push_back(t.nsecsElapsed() / 1e6);

        unchangedRatio.push_back(unchanged.back() / b2sum.back());
        changedRatio.push_back(changed.back() / b2sum.back());
    }
    std::printf("medians of %d rounds       %10s %14s %8s\n", Rounds, "ms", "ratio in round", "target");
    std::printf("%-26s %10.1f %14s %8s\n", "b2sum of the same files", Median(b2sum), "1", "");
    std::printf("%-26s %10.1f %14.3f %8s\n", "check, nothing changed", Median(unchanged),
                Median(unchangedRatio), "0.05");
    std::printf("%-26s %10.1f %14.3f %8s\n", "check, every file changed", Median(changed),
                Median(changedRatio), "1.2");
    return 0;
}
