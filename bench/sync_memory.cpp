// Peak memory of `orvelanctl sync` while rsync prints 10 million lines of 80 bytes, against the same sync
// printing 10,000: plain and with --json. The flood child stands in for rsync.
// Arguments: [rounds (3)] [lines of the long run (10000000)].
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

constexpr long long LineBytes = 80; // what the flood child writes a line

// Runs the program with the arguments, its output to /dev/null; its peak resident memory in MiB, or -1 when
// it failed.
double PeakMiB(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void Ctl(const std::vector<std::string>& args) {
    std::vector<std::string> all{ORVELANCTL};
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.end(), {"--app-file", "settings.xml", "--user-file", "user.xml"});
    if (PeakMiB(all) < 0)
        qFatal("orvelanctl %s failed", args.front().c_str());
}

// The peak of a sync that prints the lines, median of the rounds.
double SyncPeak(long long lines, bool json, int rounds) {
    Ctl({"settings", "set", "RsyncExtraParameters=flood:" + std::to_string(lines * LineBytes)});
    std::vector<std::string> args{ORVELANCTL, "sync",       "--company",    "Bench",       "--app",
                                  "Big",      "--app-file", "settings.xml", "--user-file", "user.xml"};
    if (json)
        args.push_back("--json");
    std::vector<double> peaks;
    for (int i = 0; i < rounds; ++i) {
        const double peak = PeakMiB(args);
        if (peak < 0)
            qFatal("orvelanctl sync of %lld lines failed", lines);
        peaks.push_back(peak);
    }
    return Median(peaks);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const long long many = argc > 2 ? std::atoll(argv[2]) : 10000000;
    const long long few = 10000;
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    // rsync from the current folder comes before the one on the search path.
    if (!QFile::copy(QStringLiteral(FLOOD_CHILD), QStringLiteral("rsync")) ||
        !QFile::setPermissions(QStringLiteral("rsync"), QFile::ReadOwner | QFile::ExeOwner))
        qFatal("cannot put the flood child in place");
    QFile catalogue(QStringLiteral("postavke.xml"));
    catalogue.open(QIODevice::WriteOnly);
    catalogue.write(
        "<k><company><firma>Bench</firma><group><grupa>G</grupa><application><name>Big</name>"
        "<aplikacija>Apps\\Big\\big.exe</aplikacija><rsync><remotedirectory>Big/</remotedirectory>"
        "</rsync></application></group></company></k>");
    catalogue.close();
    Ctl({"settings", "set", "RsyncServer=127.0.0.1", "RsyncModule=m", "IcaclsPermissions=false"});

    for (const bool json : {false, true}) {
        const char* mode = json ? "--json" : "plain";
        const double small = SyncPeak(few, json, rounds);
        const double large = SyncPeak(many, json, rounds);
        const double ratio = large / small;
        std::printf(
            "orvelanctl sync, %s: peak %.1f MiB for %lld lines, %.1f MiB for %lld lines (median of %d)\n",
            mode, small, few, large, many, rounds);
        std::printf("RATIO peak memory %lld / %lld lines, %s: %.3f (target <= 1.20) %s\n", many, few, mode,
                    ratio, ratio <= 1.2 ? "met" : "NOT met");
    }
    return 0;
}
