// Two checks of signed files as the launcher makes them, each against b2sum of the same bytes in the same
// run; `trust_bench folder` or `trust_bench catalogue` runs one of them. Prints the medians of a few rounds
// and of the ratios within each round.
//
// folder: a signed application folder of 10,000 files (200 MB in 100 folders), checked before a start,
// against b2sum of the same files (one process for all of them, as `b2sum FILE...`): with nothing changed
// since the last check (the cache of verified files answers for every file), and with every file changed
// (each one's time stamp moved, so every file is hashed again).
//
// catalogue: a signed catalogue of the start-up benchmark's shape at 1,000 and 10,000 companies, checked as
// at a start: unchanged since the last check (its hash kept), against the first check of the same file (no
// hash kept yet, so the file is read and hashed) and b2sum of it.

#include "CatalogueHashCache.h"
#include "Trust.h"
#include "catalogue_groups.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/time.h>
#include <thread>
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

int FolderBench() {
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

int CatalogueBench() {
    QTemporaryDir dir;
    const QString root = dir.path();
    const QString settings = root + "/cfg/postavke_lokalno.xml";
    QDir().mkpath(root + "/exe");
    if (!Run("minisign", {"-G", "-W", "-p", root + "/exe/" + Trust::RootFileName, "-s", root + "/k.key"})) {
        std::fprintf(stderr, "minisign failed\n");
        return 1;
    }
    std::printf("%-34s %10s %14s %8s\n", "catalogue, medians of rounds", "ms", "ratio in round", "target");
    for (const int companies : {1000, 10000}) {
        const QString catalogue = root + QStringLiteral("/%1/postavke.xml").arg(companies);
        QDir().mkpath(QFileInfo(catalogue).path());
        QFile out(catalogue);
        const QByteArray bytes = HalfTemplatedCatalogue(companies, 10, 20, true);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            return 1;
        out.close();
        if (!Run("minisign", {"-S", "-s", root + "/k.key", "-m", catalogue, "-t", "version=1"})) {
            std::fprintf(stderr, "minisign failed\n");
            return 1;
        }
        // The hash of a file changed moments ago is not kept: the catalogue must have lain still a while.
        std::this_thread::sleep_for(std::chrono::nanoseconds(Trust::TCatalogueHashCache::SettledAfterNs) +
                                    std::chrono::milliseconds(200));
        const QString kept = Trust::TCatalogueHashCache::FileFor(settings, catalogue);
        const auto check = [&] {
            Trust::TTrust::Load(root + "/exe", settings)
                ->CheckCatalogue(catalogue, Trust::SignatureFileOf(catalogue), catalogue);
        };
        // Warms the page cache for both sides.
        if (!Run("b2sum", {catalogue}))
            return 1;
        check();

        std::vector<double> b2sum, first, unchanged, unchangedRatio, b2sumRatio;
        QElapsedTimer t;
        for (int r = 0; r < Rounds; ++r) {
            t.start();
            Run("b2sum", {catalogue});
            b2sum.push_back(t.nsecsElapsed() / 1e6);

            QFile::remove(kept);
            t.start();
            check();
            first.push_back(t.nsecsElapsed() / 1e6);
            if (!QFileInfo::exists(kept)) {
                std::fprintf(stderr, "the catalogue's hash was not kept\n");
                return 1;
            }

            t.start();
            check();
            unchanged.push_back(t.nsecsElapsed() / 1e6);

            unchangedRatio.push_back(unchanged.back() / first.back());
            b2sumRatio.push_back(b2sum.back() / first.back());
        }
        std::printf("%d companies, %.1f MiB\n", companies, bytes.size() / (1024.0 * 1024.0));
        std::printf("  %-32s %10.2f %14s %8s\n", "first check (file hashed)", Median(first), "1", "");
        std::printf("  %-32s %10.2f %14.3f %8s\n", "b2sum of the same file", Median(b2sum),
                    Median(b2sumRatio), "");
        std::printf("  %-32s %10.2f %14.3f %8s\n", "check, catalogue unchanged", Median(unchanged),
                    Median(unchangedRatio), "0.05");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const bool all = argc < 2;
    if (!all && std::strcmp(argv[1], "folder") != 0 && std::strcmp(argv[1], "catalogue") != 0) {
        std::fprintf(stderr, "usage: trust_bench [folder|catalogue]\n");
        return 2;
    }
    if ((all || std::strcmp(argv[1], "folder") == 0) && FolderBench() != 0)
        return 1;
    if ((all || std::strcmp(argv[1], "catalogue") == 0) && CatalogueBench() != 0)
        return 1;
    return 0;
}
