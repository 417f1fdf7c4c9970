/*
 * Turns SIGTERM, SIGINT and SIGHUP into calls on the Qt event loop through a pipe. The signal
 * handler writes each signal number as one byte into a non-blocking pipe, and a QSocketNotifier on
 * the read end passes the bytes to the handler given to TTerminationSignals. Only one watcher can
 * live at a time, because it must first claim the process-wide SignalPipe slot, and destroying it
 * restores the dispositions it replaced. Separate helpers reset the handlers in a child and tie it
 * to its parent, stop a child, give the exit status for a signal, and read the umask.
 */
#include "platform.h"

#include "Exception.h"

#include <QFile>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace Platform {

namespace {

constexpr int Watched[] = {SIGTERM, SIGINT, SIGHUP};

// The write end of the watcher's pipe; -1 while there is no watcher. The handler only writes to it.
std::atomic<int> SignalPipe{-1};

extern "C" void OnTerminationSignal(int signal) {
    // errno is put back at the end so the interrupted code sees the value it had; write() may
    // change it.
    const int saved = errno;
    const int fd = SignalPipe.load();
    if (fd >= 0) {
        // Only the low byte is sent; the watched signal numbers fit in it.
        const unsigned char byte = static_cast<unsigned char>(signal);
        // A full pipe already holds enough wake-ups.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

struct TTerminationSignals::TState {
    THandler Handler;
    int Read = -1;
    int Write = -1;
    // The dispositions in place before the constructor ran, index for index with Watched; the
    // destructor puts them back.
    struct sigaction Previous[std::size(Watched)] = {};
    std::unique_ptr<QSocketNotifier> Notifier;
    // Cleared by the destructor; the handler may destroy the watcher.
    std::shared_ptr<bool> Alive = std::make_shared<bool>(true);
};

TTerminationSignals::TTerminationSignals(THandler handler) : F(std::make_unique<TState>()) {
    F->Handler = std::move(handler);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        throw Exception(QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    F->Read = ends[0];
    F->Write = ends[1];
    int none = -1;
    // Claims the single slot; a second watcher while one lives closes its own pipe and throws,
    // leaving the first one working.
    if (!SignalPipe.compare_exchange_strong(none, F->Write)) {
        ::close(F->Read);
        ::close(F->Write);
        throw Exception(QStringLiteral("termination signals are watched already"));
    }

    F->Notifier = std::make_unique<QSocketNotifier>(F->Read, QSocketNotifier::Read);
    QObject::connect(F->Notifier.get(), &QSocketNotifier::activated, [state = F.get()] {
        // Up to 64 pending signals are drained per activation; more leave the pipe readable and
        // fire the notifier again. If read fails, got is negative and no handler is called.
        unsigned char signals[64];
        ssize_t got;
        do
            got = ::read(state->Read, signals, sizeof signals);
        while (got < 0 && errno == EINTR);
        // Both are copied before the loop: if the handler destroys the watcher, state is freed,
        // but the copied flag turns false and stops the loop, and the copied handler stays alive
        // while it runs.
        const std::shared_ptr<bool> alive = state->Alive;
        const THandler handler = state->Handler;
        for (ssize_t i = 0; i < got && *alive; ++i)
            if (handler)
                handler(signals[i]);
    });

    // Handlers go in last, once the pipe and notifier are ready to take the bytes.
    struct sigaction action {};
    action.sa_handler = &OnTerminationSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(Watched); ++i)
        ::sigaction(Watched[i], &action, &F->Previous[i]);
}

// Alive is cleared first for a notifier call under way, the old dispositions return before the
// slot is freed, and the notifier is destroyed before the descriptor it watches is closed.
TTerminationSignals::~TTerminationSignals() {
    *F->Alive = false;
    for (std::size_t i = 0; i < std::size(Watched); ++i)
        ::sigaction(Watched[i], &F->Previous[i], nullptr);
    SignalPipe.store(-1);
    F->Notifier.reset();
    ::close(F->Read);
    ::close(F->Write);
}

QString TTerminationSignals::Name(int signal) {
    switch (signal) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QString::number(signal);
    }
}

int TerminationExitStatus(int signal) {
    // Shell convention: SIGTERM (15) gives 143.
    return 128 + signal;
}

void TieChildToParent(qint64 parentPid) noexcept {
    // Our handlers would live on in the child until exec and swallow the death signal.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    sigemptyset(&defaults.sa_mask);
    for (const int signal : Watched)
        ::sigaction(signal, &defaults, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, the child already has another parent and would
    // never get the death signal, so it exits with 127.
    if (::getppid() != static_cast<pid_t>(parentPid))
        ::_exit(127);
}

void FreezeChild(qint64 pid) {
    // Non-positive pids are skipped: 0 and negative values would signal whole process groups.
    if (pid > 0)
        ::kill(static_cast<pid_t>(pid), SIGSTOP);
}

unsigned FileCreationMask() {
    // umask() can only be read by changing it, which races with other threads; /proc has it read-only.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                // Example: "Umask:\t0022" leaves "0022", read in base 8 as 022 (18).
                const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return value;
            }
        }
    }
    // Without /proc or the line, the common default 022 is returned.
    return 022;
}

} // namespace Platform
