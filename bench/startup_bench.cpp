// Time from process start to the first window mapped on the X display, and the peak resident memory, of the
// launcher and of a minimal Qt window program, alternated over several rounds in one run. Needs $DISPLAY
// (Xvfb) and dbus-daemon. The launcher runs from a copy in a temporary install folder: offline, with an SSO
// catalogue (by default 1,000 companies) and a complete settings file, so that no dialog opens. Both programs
// run with a session bus of the run's own, as on a desktop; a second series runs them without one. The
// launcher's index of the catalogue is written by the first, unmeasured start; a third series removes it
// before each start, as after a change of the catalogue.
//
// usage: startup_bench [ROUNDS (15)] [catalogue shape]
//        startup_bench --compare ROUNDS OTHER-LAUNCHER [catalogue shape]
// The catalogue's shape: --companies N (1000): half of them (at least one) carry --groups G (10) groups of
// --apps A (20) applications each, the others take one of those as template; --no-index removes the
// launcher's index of the catalogue before every start of a launcher, so that each reads the whole file;
// --login leaves single sign-on out, so that the start ends with the login dialog shown.
// --keep measures nothing: it leaves the install folder with its index in place and prints how to start the
// launcher there, for a profiler.
//
// `--compare ROUNDS OTHER` instead compares this build's launcher with another build of it, OTHER, in the
// same install folder: each round starts both, in a new random order, and the figure is the median of the
// rounds' differences. Trials of a change to the start are measured this way: the ratio above moves by
// several per cent between runs, a difference within pairs much less. Both builds share the catalogue's
// index, so they must write the same index format.
#include "catalogue_groups.h"
#include "dmuSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

using Clock = std::chrono::steady_clock;

struct TShape {
    int Companies = 1000;
    int Groups = 10;
    int Applications = 20; // per group
    bool Index = true;
    bool Login = false; // no single sign-on: the login dialog opens first
};

QByteArray Catalogue(const TShape& shape) {
    return HalfTemplatedCatalogue(shape.Companies, shape.Groups, shape.Applications, !shape.Login);
}

struct TSample {
    double Ms = 0;
    long HwmKiB = 0;
    QString Title; // of the window that was mapped
};

long VmHwmKiB(pid_t pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// A property of a window as bytes; empty when it has none.
QByteArray Property(xcb_connection_t* x, xcb_window_t window, const char* name) {
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    if (!atom)
        return {};
    xcb_get_property_reply_t* prop = xcb_get_property_reply(
        x, xcb_get_property(x, 0, window, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
    free(atom);
    QByteArray value;
    if (prop)
        value = QByteArray(static_cast<const char*>(xcb_get_property_value(prop)),
                           xcb_get_property_value_length(prop));
    free(prop);
    return value;
}

pid_t WindowPid(xcb_connection_t* x, xcb_window_t window) {
    const QByteArray pid = Property(x, window, "_NET_WM_PID");
    return pid.size() == 4 ? static_cast<pid_t>(*reinterpret_cast<const uint32_t*>(pid.constData())) : 0;
}

// Starts the program in folder with the environment, waits for its first top-level window to be mapped,
// lets it settle, reads its peak memory and ends it.
TSample Measure(xcb_connection_t* x, const QString& program, const QString& folder,
                const QProcessEnvironment& env) {
    std::vector<QByteArray> envBytes;
    for (const QString& item : env.toStringList())
        envBytes.push_back(item.toLocal8Bit());
    std::vector<char*> envp;
    for (QByteArray& b : envBytes)
        envp.push_back(b.data());
    envp.push_back(nullptr);
    QByteArray path = QFile::encodeName(program);
    char* argv[] = {path.data(), nullptr};

    const QString here = QDir::currentPath();
    QDir::setCurrent(folder);
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, path.constData(), nullptr, nullptr, argv, envp.data()) != 0) {
        std::fprintf(stderr, "cannot start %s\n", path.constData());
        std::exit(2);
    }
    QDir::setCurrent(here);

    TSample sample;
    for (;;) {
        xcb_generic_event_t* event = xcb_poll_for_event(x);
        if (!event) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                std::fprintf(stderr, "%s ended before it showed a window\n", path.constData());
                std::exit(2);
            }
            if (Clock::now() - start > std::chrono::seconds(120)) {
                std::fprintf(stderr, "%s showed no window in 120 s\n", path.constData());
                std::exit(2);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
        const xcb_window_t window = mapped ? reinterpret_cast<xcb_map_notify_event_t*>(event)->window : 0;
        free(event);
        if (mapped && WindowPid(x, window) == pid) {
            sample.Ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            sample.Title = QString::fromUtf8(Property(x, window, "_NET_WM_NAME"));
            break;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    sample.HwmKiB = VmHwmKiB(pid);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    return sample;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

int Usage(const char* self) {
    std::fprintf(stderr,
                 "usage: %s [ROUNDS (15)] [SHAPE]\n       %s --compare ROUNDS OTHER-LAUNCHER [SHAPE]\n"
                 "SHAPE: --companies N (1000) --groups G (10) --apps A (20, per group) --no-index --login --keep\n",
                 self, self);
    return 2;
}

// A whole positive number, or nothing.
std::optional<int> Count(const char* text) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 1 || value > 10'000'000)
        return std::nullopt;
    return static_cast<int>(value);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int rounds = 15;
    const char* otherPath = nullptr;
    TShape shape;
    bool keep = false;
    std::vector<const char*> plain; // what is not an option of the shape
    for (int i = 1; i < argc; ++i) {
        const auto countAfter = [&](int& into) {
            const std::optional<int> value = i + 1 < argc ? Count(argv[i + 1]) : std::nullopt;
            if (value)
                into = *value;
            ++i;
            return value.has_value();
        };
        if (std::strcmp(argv[i], "--companies") == 0) {
            if (!countAfter(shape.Companies))
                return Usage(argv[0]);
        } else if (std::strcmp(argv[i], "--groups") == 0) {
            if (!countAfter(shape.Groups))
                return Usage(argv[0]);
        } else if (std::strcmp(argv[i], "--apps") == 0) {
            if (!countAfter(shape.Applications))
                return Usage(argv[0]);
        } else if (std::strcmp(argv[i], "--no-index") == 0)
            shape.Index = false;
        else if (std::strcmp(argv[i], "--login") == 0)
            shape.Login = true;
        else if (std::strcmp(argv[i], "--keep") == 0)
            keep = true;
        else
            plain.push_back(argv[i]);
    }
    const bool compare = !plain.empty() && std::strcmp(plain[0], "--compare") == 0;
    if (compare ? plain.size() != 3 : plain.size() > 1)
        return Usage(argv[0]);
    if (!plain.empty()) {
        const std::optional<int> value = Count(plain[compare ? 1 : 0]);
        if (!value)
            return Usage(argv[0]);
        rounds = *value;
    }
    if (compare)
        otherPath = plain[2];
    if (!qEnvironmentVariableIsSet("DISPLAY")) {
        std::fprintf(stderr, "needs an X display: xvfb-run -a -s \"-screen 0 1280x1024x24\" %s\n", argv[0]);
        return 2;
    }

    // The install folder: a copy of the launcher, its settings file, the catalogue as the current folder.
    QTemporaryDir install, config;
    const QString launcher = install.filePath(QStringLiteral("orvelan"));
    if (!QFile::copy(QStringLiteral(ORVELAN_BIN), launcher)) {
        std::fprintf(stderr, "cannot copy %s\n", ORVELAN_BIN);
        return 2;
    }
    const QString other = install.filePath(QStringLiteral("orvelan-other"));
    if (compare && !QFile::copy(QString::fromLocal8Bit(otherPath), other)) {
        std::fprintf(stderr, "cannot copy %s\n", otherPath);
        return 2;
    }
    const QByteArray catalogue = Catalogue(shape);
    {
        QFile f(install.filePath(QStringLiteral("postavke.xml")));
        if (!f.open(QIODevice::WriteOnly) || f.write(catalogue) != catalogue.size())
            return 2;
    }
    {
        TSettings settings({config.filePath(QStringLiteral("Kalmo/Orvelan/postavke_lokalno.xml")),
                            install.filePath(QStringLiteral("settings.xml"))});
        settings.SetRsyncServer(QStringLiteral("127.0.0.1"));
        settings.SetRsyncModule(QStringLiteral("verdina"));
        settings.SetRsyncUserName(QStringLiteral("orvelan"));
        settings.SetRsyncPassword(QStringLiteral("x"));
        settings.SetOfflineMode(true);
        settings.SetFontSize(9);
        settings.SetSelectedCompany(QString::fromUtf8("Tvrtka Š0 d.o.o."));
        settings.SetUserName(QStringLiteral("ana"));
        const TSaveOutcome saved = settings.DataModuleDestroy();
        if (saved.App != TSaveOutcome::Result::Written || saved.User != TSaveOutcome::Result::Written) {
            std::fprintf(stderr, "cannot write the settings files\n");
            return 2;
        }
    }

    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x))
        return 2;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);

    QTemporaryDir runtime;
    QProcessEnvironment noBus = QProcessEnvironment::systemEnvironment();
    noBus.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    noBus.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    noBus.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    noBus.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // A desktop session has a session bus; both programs get one of the run's own.
    QProcess bus;
    bus.start(QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")),
              {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!bus.waitForReadyRead(10000)) {
        std::fprintf(stderr, "dbus-daemon did not start\n");
        return 2;
    }
    QProcessEnvironment desktop = noBus;
    desktop.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QString::fromLocal8Bit(bus.readLine().trimmed()));

    const QString minimal = QStringLiteral(MINIMAL_BIN);
    const QString expectedTitle =
        shape.Login ? QStringLiteral("Prijava korisnika") : QString::fromUtf8("Tvrtka Š0 d.o.o. (SSO)");
    // The index the launcher keeps of its catalogue; removed for starts that must read the whole file.
    const auto dropIndex = [&] {
        QDir folder(config.filePath(QStringLiteral("Kalmo/Orvelan")));
        for (const QString& name : folder.entryList({QStringLiteral("katalog-*.idx")}, QDir::Files))
            folder.remove(name);
    };
    // Every start counts only when it showed the main window, not a message.
    const auto launch = [&](const QProcessEnvironment& env, const QString& program) {
        if (!shape.Index)
            dropIndex();
        const TSample sample = Measure(x, program, install.path(), env);
        if (sample.Title != expectedTitle) {
            std::fprintf(stderr, "the launcher showed \"%s\" instead of its main window\n",
                         qPrintable(sample.Title));
            std::exit(2);
        }
        return sample;
    };
    // One unmeasured start of each warms the page cache and font caches alike, and writes the index.
    Measure(x, minimal, install.path(), desktop);
    std::printf("launcher window shown: \"%s\"\n", qPrintable(launch(desktop, launcher).Title));
    std::printf("catalogue: %d companies (%s), %d groups of %d applications each, %.1f MiB%s\n",
                shape.Companies, shape.Login ? "login" : "SSO", shape.Groups, shape.Applications,
                catalogue.size() / (1024.0 * 1024.0), shape.Index ? "" : ", no index at any start");
    if (keep) {
        install.setAutoRemove(false);
        config.setAutoRemove(false);
        std::printf("kept; to start the launcher as measured (without its session bus):\n"
                    "cd %s && QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME=%s ./orvelan\n",
                    qPrintable(install.path()), qPrintable(config.path()));
        xcb_disconnect(x);
        bus.terminate();
        bus.waitForFinished();
        return 0;
    }

    if (compare) {
        launch(desktop, other);
        std::vector<double> ours, theirs, differences;
        std::mt19937 random(std::random_device{}());
        for (int r = 0; r < rounds; ++r) {
            const bool otherFirst = random() % 2;
            const double first = launch(desktop, otherFirst ? other : launcher).Ms;
            const double second = launch(desktop, otherFirst ? launcher : other).Ms;
            ours.push_back(otherFirst ? second : first);
            theirs.push_back(otherFirst ? first : second);
            differences.push_back(theirs.back() - ours.back());
        }
        xcb_disconnect(x);
        bus.terminate();
        bus.waitForFinished();
        std::printf(
            "start to window shown, %d pairs in random order: this build %.1f ms, %s %.1f ms (medians); "
            "median difference %+.1f ms\n",
            rounds, Median(ours), otherPath, Median(theirs), Median(differences));
        return 0;
    }

    std::vector<double> minMs, launMs, minKiB, launKiB, bareMinMs, bareLaunMs, coldMs;
    for (int r = 0; r < rounds; ++r) {
        const TSample m = Measure(x, minimal, install.path(), desktop);
        const TSample l = launch(desktop, launcher);
        minMs.push_back(m.Ms);
        launMs.push_back(l.Ms);
        minKiB.push_back(m.HwmKiB);
        launKiB.push_back(l.HwmKiB);
        std::printf("round %d: minimal %7.1f ms %7.1f MiB   launcher %7.1f ms %7.1f MiB\n", r + 1, m.Ms,
                    m.HwmKiB / 1024.0, l.Ms, l.HwmKiB / 1024.0);
    }
    for (int r = 0; r < rounds; ++r) {
        bareMinMs.push_back(Measure(x, minimal, install.path(), noBus).Ms);
        bareLaunMs.push_back(launch(noBus, launcher).Ms);
    }
    for (int r = 0; r < rounds; ++r) {
        dropIndex();
        coldMs.push_back(launch(desktop, launcher).Ms);
    }

    // Where the launcher's extra time and memory go: the same start with a catalogue of two companies.
    {
        QFile f(install.filePath(QStringLiteral("postavke.xml")));
        TShape twoCompanies;
        twoCompanies.Companies = 2;
        twoCompanies.Login = shape.Login;
        const QByteArray small = Catalogue(twoCompanies);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(small) != small.size())
            return 2;
    }
    std::vector<double> smallMs, smallKiB;
    for (int r = 0; r < rounds; ++r) {
        const TSample l = launch(desktop, launcher);
        smallMs.push_back(l.Ms);
        smallKiB.push_back(l.HwmKiB);
    }
    xcb_disconnect(x);
    bus.terminate();
    bus.waitForFinished();

    const double tMin = Median(minMs), tLaun = Median(launMs);
    const double mMin = Median(minKiB) / 1024.0, mLaun = Median(launKiB) / 1024.0;
    const double catMiB = catalogue.size() / (1024.0 * 1024.0);
    std::printf("start to window shown, median of %d, with a session bus: minimal %.1f ms, launcher %.1f ms, "
                "ratio %.2f (target <= 1.50)\n",
                rounds, tMin, tLaun, tLaun / tMin);
    std::printf("peak memory (VmHWM), median: minimal %.1f MiB, launcher %.1f MiB, ratio %.2f; "
                "launcher / (1.3 x minimal + catalogue) = %.2f (target <= 1.00)\n",
                mMin, mLaun, mLaun / mMin, mLaun / (1.3 * mMin + catMiB));
    std::printf("without a session bus: minimal %.1f ms, launcher %.1f ms, ratio %.2f\n", Median(bareMinMs),
                Median(bareLaunMs), Median(bareLaunMs) / Median(bareMinMs));
    std::printf("first start after the catalogue changed (no index yet): launcher %.1f ms, %.2f x minimal\n",
                Median(coldMs), Median(coldMs) / tMin);
    std::printf(
        "launcher with a 2-company catalogue, median: %.1f ms (%.2f x minimal), %.1f MiB (%.2f x minimal)\n",
        Median(smallMs), Median(smallMs) / tMin, Median(smallKiB) / 1024.0, Median(smallKiB) / 1024.0 / mMin);
    return 0;
}
