/*
 * Starts a real rsync daemon for tests and tears it down, and offers two /proc helpers. Start
 * writes a secrets file and a configuration into the object's temporary folder. It then picks a
 * free loopback port, launches rsync in the foreground, and waits until the daemon has written its
 * pid file and accepts a TCP connection, retrying with a new port when that fails. The PID read
 * from the pid file is what IsRunning and Stop use, while FProcess is the QProcess that launched
 * it. ProcessesBelow and ProcessEnded read /proc/<pid>/stat to walk a process tree and to tell an
 * ended process from a running one.
 */
#include "RsyncDaemon.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <map>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Binds port 0 on loopback so the kernel chooses a port, reads that port back and releases the
// socket; returns 0 on any failure. The port is only known to be free at that moment, hence the
// retries in Start.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// Signal 0 only probes. Success, or EPERM (the process exists but belongs to another user), means
// the process is there; a zombie also counts as alive here.
bool Alive(long pid) {
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

TRsyncDaemon::TRsyncDaemon() : TRsyncDaemon(TOptions()) {}

TRsyncDaemon::TRsyncDaemon(TOptions options) : FOptions(std::move(options)) {
    // Creates Merged/Update below the module root at construction, so tests can place files there
    // before Start.
    QDir().mkpath(UpdateRoot());
}

TRsyncDaemon::~TRsyncDaemon() {
    Stop();
}

QString TRsyncDaemon::ModuleRoot() const {
    return FDir.filePath(QStringLiteral("module"));
}
QString TRsyncDaemon::UpdateRoot() const {
    return ModuleRoot() + QStringLiteral("/Merged/Update");
}
QString TRsyncDaemon::LogFile() const {
    return FDir.filePath(QStringLiteral("rsyncd.log"));
}

QString TRsyncDaemon::BaseSource() const {
    return QStringLiteral("%1@127.0.0.1::%2/").arg(FOptions.User, FOptions.Module);
}

QString TRsyncDaemon::PortOption() const {
    return QStringLiteral("--port=%1").arg(FPort);
}

bool TRsyncDaemon::IsRunning() const {
    return Alive(FPid);
}

bool TRsyncDaemon::Start(QString* error) {
    // Stores the reason when the caller asked for one and returns false, so each check can end
    // Start in a single line.
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!FDir.isValid())
        return fail(QStringLiteral("no temporary folder"));
    const QString rsync = QStandardPaths::findExecutable(QStringLiteral("rsync"));
    if (rsync.isEmpty())
        return fail(QStringLiteral("rsync is not installed"));

    const QString secrets = FDir.filePath(QStringLiteral("rsyncd.secrets"));
    // Mode 0600 keeps the secrets file readable by its owner only; rsync's default strict modes
    // rejects a secrets file that others can read.
    if (!WriteFile(secrets,
                   (FOptions.User + QLatin1Char(':') + FOptions.Password + QLatin1Char('\n')).toUtf8()) ||
        ::chmod(QFile::encodeName(secrets).constData(), 0600) != 0)
        return fail(QStringLiteral("cannot write the secrets file"));

    const QString pidFile = FDir.filePath(QStringLiteral("rsyncd.pid"));
    const QString config = FDir.filePath(QStringLiteral("rsyncd.conf"));
    // The daemon keeps the test's own user, so it can read the temporary folder even when run as root.
    QByteArray text = QStringLiteral("pid file = %1\n"
                                     "use chroot = no\n"
                                     "uid = %2\n"
                                     "gid = %3\n"
                                     "log file = %4\n"
                                     "[%5]\n"
                                     "    path = %6\n"
                                     "    read only = yes\n"
                                     "    auth users = %7\n"
                                     "    secrets file = %8\n")
                          .arg(pidFile)
                          .arg(::getuid())
                          .arg(::getgid())
                          .arg(LogFile(), FOptions.Module, ModuleRoot(), FOptions.User, secrets)
                          .toUtf8();
    // The module's connection limit is written together with a lock file, through which the daemon
    // counts its clients. With MaxConnections at 0, neither line is written.
    if (FOptions.MaxConnections > 0)
        text += QStringLiteral("    max connections = %1\n"
                               "    lock file = %2\n")
                    .arg(FOptions.MaxConnections)
                    .arg(FDir.filePath(QStringLiteral("rsyncd.lock")))
                    .toUtf8();
    if (!WriteFile(config, text))
        return fail(QStringLiteral("cannot write the daemon configuration"));

    // Another process may take the free port between the probe and the bind; then try another one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Removed before each attempt so that a pid file left by a failed attempt is not taken for
        // the new daemon's.
        QFile::remove(pidFile);
        FPort = FreePort();
        if (FPort == 0)
            return fail(QStringLiteral("no free port"));
        // --no-detach keeps rsync in the foreground, so the QProcess is the daemon itself;
        // --address binds it to loopback only.
        const QStringList args = {QStringLiteral("--daemon"), QStringLiteral("--no-detach"),
                                  QStringLiteral("--config=") + config, QStringLiteral("--address=127.0.0.1"),
                                  PortOption()};
        FProcess = std::make_unique<QProcess>();
        FProcess->setProgram(rsync);
        FProcess->setArguments(args);
        FProcess->setWorkingDirectory(FDir.path());
        FProcess->setStandardInputFile(QProcess::nullDevice());
        FProcess->setStandardOutputFile(QProcess::nullDevice());
        FProcess->setStandardErrorFile(QProcess::nullDevice());
        // A test that dies without its destructors must not leave the daemon behind.
        FProcess->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        FProcess->start();
        if (!FProcess->waitForStarted())
            return fail(QStringLiteral("cannot start rsync --daemon"));
        QElapsedTimer clock;
        clock.start();
        // Polls for up to 10 s, reading the PID once the pid file exists, and succeeds only when
        // that PID is positive and the port answers. waitForFinished(20) paces the loop and also
        // notices a daemon that exited, for example because its port was taken, which ends this
        // attempt.
        while (clock.elapsed() < 10000) {
            QFile pid(pidFile);
            if (pid.open(QIODevice::ReadOnly))
                FPid = pid.readAll().trimmed().toLong();
            if (FPid > 0 && Accepts(FPort))
                return true;
            if (FProcess->waitForFinished(20))
                break;
        }
        // A failed attempt is killed and cleared before the next port is tried; after 5 attempts
        // Start gives up and points at the log.
        FProcess->kill();
        FProcess->waitForFinished();
        FProcess.reset();
        FPid = 0;
    }
    return fail(QStringLiteral("the rsync daemon did not come up; see ") + LogFile());
}

void TRsyncDaemon::Stop() {
    // Sends SIGTERM to the PID from the pid file; when the launched process has not ended within 5
    // s, it sends SIGKILL.
    if (FPid > 0) {
        ::kill(static_cast<pid_t>(FPid), SIGTERM);
        if (FProcess && !FProcess->waitForFinished(5000))
            ::kill(static_cast<pid_t>(FPid), SIGKILL);
    }
    // Also reaps and drops a launched process whose pid file was never read.
    if (FProcess) {
        FProcess->waitForFinished(5000);
        FProcess.reset();
    }
    FPid = 0;
}

namespace {
// "pid (name) state ppid ...": the name may hold blanks and parentheses, so read after the last ')'.
QList<QByteArray> StatFields(long pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    // Skips ") " after the name, so fields[0] is the state letter and fields[1] the parent PID. An
    // unreadable file, as for a process that is already gone, gives an empty list.
    return line.mid(line.lastIndexOf(')') + 2).split(' ');
}
} // namespace

QList<long> ProcessesBelow(long root) {
    std::map<long, long> parents;
    // Builds a PID → parent map from every numeric folder of /proc; processes that vanish during
    // the scan simply drop out.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const long pid = entry.toLong(&isPid);
        const QList<QByteArray> fields = isPid ? StatFields(pid) : QList<QByteArray>();
        if (fields.size() > 1)
            parents[pid] = fields[1].toLong();
    }
    // Breadth-first: found grows while it is walked, so grandchildren and deeper descendants are
    // reached. For root 100 with children 101 and 102, and 105 below 101, found becomes 100, 101,
    // 102, 105, and then the root is removed.
    QList<long> found{root};
    for (qsizetype i = 0; i < found.size(); ++i)
        for (const auto& [pid, parent] : parents)
            if (parent == found[i])
                found << pid;
    found.removeFirst();
    return found;
}

bool ProcessEnded(long pid) {
    const QList<QByteArray> fields = StatFields(pid);
    // A process that is gone, a zombie (Z) or a dead one (X) all count as ended.
    return fields.isEmpty() || fields[0] == "Z" || fields[0] == "X";
}
