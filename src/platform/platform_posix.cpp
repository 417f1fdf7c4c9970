#include "platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Platform {

QString UserConfigDir() {
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/.config"));
}

QString UserDataDir() {
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/.local/share"));
}

bool CanWriteFolder(const QString& folder) {
    return ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

bool MakePrivateFolder(const QString& folder) {
    const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    QStringList missing;
    for (QString at = path; !QFileInfo::exists(at); at = QFileInfo(at).path()) {
        missing.prepend(at);
        if (at == QLatin1String("/"))
            break;
    }
    for (const QString& each : std::as_const(missing))
        if (::mkdir(QFile::encodeName(each).constData(), S_IRWXU) != 0 && errno != EEXIST)
            return false;
    return QFileInfo(path).isDir();
}

namespace {
FileIdentity IdentityFrom(const struct stat& st) {
    constexpr qint64 billion = 1000000000;
    return {static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino), static_cast<qint64>(st.st_size),
            st.st_mtim.tv_sec * billion + st.st_mtim.tv_nsec,
            st.st_ctim.tv_sec * billion + st.st_ctim.tv_nsec};
}
} // namespace

FileIdentity IdentityOf(int handle) {
    struct stat st {};
    if (handle < 0 || ::fstat(handle, &st) != 0)
        return {};
    return IdentityFrom(st);
}

FileIdentity IdentityOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return IdentityFrom(st);
}

QString ExecutableDir() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    return QFileInfo(self.symLinkTarget()).absolutePath();
}

QByteArray EightBitCharset() {
    return QByteArrayLiteral("windows-1250");
}

QByteArray ChildOutputCharset() {
    return QByteArrayLiteral("UTF-8");
}

bool IsMarkedReadOnly(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
           ::access(QFile::encodeName(path).constData(), W_OK) != 0;
}

QString NativeSeparators(const QString& catalogueText) {
    QString s = catalogueText;
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return s;
}

void PrefaultHeap(std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    // Every heap of the process keeps this much free space at its top when it grows or is trimmed, and
    // blocks of up to twice that come from the heaps rather than from mappings of their own.
    constexpr std::size_t step = std::size_t{4} << 20;
    static std::once_flag tuned;
    std::call_once(tuned, [] {
        mallopt(M_TOP_PAD, static_cast<int>(step));
        mallopt(M_MMAP_THRESHOLD, static_cast<int>(2 * step));
    });
    // A block taken and given back leaves its space free at the top of this thread's heap.
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t size = std::min(bytes, step);
    if (size <= page)
        return;
    void* block = std::malloc(size);
    if (!block)
        return;
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(block) + page - 1) & ~(page - 1);
    std::free(block);
    // Mapping ahead never changes what memory holds.
    ::madvise(reinterpret_cast<void*>(first), size - page, MADV_POPULATE_WRITE);
#else
    (void)bytes;
#endif
}

QString FindRsyncProgram() {
    const QFileInfo local(QDir::current().filePath(QStringLiteral("rsync")));
    if (local.isFile() && local.isExecutable())
        return local.absoluteFilePath();
    return QStandardPaths::findExecutable(QStringLiteral("rsync"));
}

} // namespace Platform

// --- Permissions -------------------------------------------------------------------------------

#include <QDirIterator>
#include <fcntl.h>

namespace Platform {

namespace {
// umask() can only be read by changing it, which races with other threads; /proc has it read-only.
mode_t CurrentUmask() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return static_cast<mode_t>(value);
            }
        }
    }
    return 022;
}

void ResetEntry(const QByteArray& path, mode_t mask) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || S_ISLNK(st.st_mode))
        return;
    const bool executable = S_ISDIR(st.st_mode) || (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
    const mode_t mode = (executable ? 0777 : 0666) & ~mask;
    ::fchmodat(AT_FDCWD, path.constData(), mode, AT_SYMLINK_NOFOLLOW);
}

void ResetTree(const QString& dir, mode_t mask) {
    ResetEntry(QFile::encodeName(dir), mask);
    // Listed after the folder's own mode was reset, so that an unreadable folder can be entered.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink())
            continue;
        if (info.isDir())
            ResetTree(path, mask);
        else
            ResetEntry(QFile::encodeName(path), mask);
    }
}
} // namespace

void ResetPermissions(const QString& directory) {
    const QFileInfo root(directory);
    if (!root.isDir())
        return;
    // A link naming the folder counts as the folder; below it no link is followed.
    ResetTree(root.canonicalFilePath(), CurrentUmask());
}

} // namespace Platform

// --- Stopping processes ------------------------------------------------------------------------

#include <csignal>
#include <sys/syscall.h>

namespace Platform {

namespace {
// A handle that names one process for as long as it is open, even after its number is given to another.
class TProcessHandle {
public:
    explicit TProcessHandle(pid_t pid) : FHandle(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
    TProcessHandle(TProcessHandle&& other) noexcept : FHandle(std::exchange(other.FHandle, -1)) {}
    TProcessHandle(const TProcessHandle&) = delete;
    TProcessHandle& operator=(const TProcessHandle&) = delete;
    TProcessHandle& operator=(TProcessHandle&&) = delete;
    ~TProcessHandle() {
        if (FHandle >= 0)
            ::close(FHandle);
    }
    bool IsOpen() const { return FHandle >= 0; }
    void Kill() const { ::syscall(SYS_pidfd_send_signal, FHandle, SIGKILL, nullptr, 0); }

private:
    int FHandle;
};

// The parent named in /proc/<pid>/stat; 0 when the process is gone.
pid_t ParentOf(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // "pid (name) state ppid ...": the name may hold blanks and parentheses, so count from the last ')'.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? static_cast<pid_t>(fields[1].toInt()) : 0;
}

// The processes that pid has started, and theirs, each with a handle that is kept only if the process
// still had that parent once the handle was open: a number read from the list may have been given to
// another process meanwhile.
void CollectDescendants(pid_t pid, std::vector<TProcessHandle>& out) {
    constexpr std::size_t most = 1024; // no tree of ours is anywhere near this
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list(tasks + QLatin1Char('/') + task + QStringLiteral("/children"));
        if (!list.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& word : list.readAll().split(' ')) {
            bool ok = false;
            const pid_t child = static_cast<pid_t>(word.trimmed().toInt(&ok));
            if (!ok || child <= 0 || out.size() >= most)
                continue;
            TProcessHandle handle(child);
            if (!handle.IsOpen() || ParentOf(child) != pid)
                continue; // it has ended meanwhile, or the number is another process's now
            out.push_back(std::move(handle));
            CollectDescendants(child, out);
        }
    }
}
} // namespace

void KillDescendants(qint64 pid) {
    if (pid <= 0)
        return;
    std::vector<TProcessHandle> descendants;
    CollectDescendants(static_cast<pid_t>(pid), descendants);
    for (const TProcessHandle& process : descendants)
        process.Kill();
}

} // namespace Platform

// --- Starting applications ---------------------------------------------------------------------

#include <QProcess>

namespace Platform {

bool StartProgram(const QString& program, const QString& arguments, const QString& workingFolder) {
    return QProcess::startDetached(program, QProcess::splitCommand(arguments), workingFolder);
}

} // namespace Platform

// --- Output of child processes -----------------------------------------------------------------

#include "Exception.h"

#include <cerrno>
#include <cstring>

namespace Platform {

TChildOutputPipe::TChildOutputPipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw Exception(QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    FRead = ends[0];
    FWrite = ends[1];
    ::fcntl(FRead, F_SETFL, ::fcntl(FRead, F_GETFL) | O_NONBLOCK);
    // Room for a burst while the reader waits for its next turn; the system may give less.
    ::fcntl(FRead, F_SETPIPE_SZ, 1024 * 1024);
}

TChildOutputPipe::~TChildOutputPipe() {
    if (FRead >= 0)
        ::close(FRead);
    CloseWriteEnd();
}

void TChildOutputPipe::BecomeStream(int stream) const noexcept {
    // dup2 leaves close-on-exec off on the copy, so the program keeps it; the originals close at exec.
    ::dup2(FWrite, stream);
}

void TChildOutputPipe::CloseWriteEnd() {
    if (FWrite >= 0)
        ::close(FWrite);
    FWrite = -1;
}

TChildOutputPipe::TRead TChildOutputPipe::Read(QByteArray& into, qsizetype max) {
    const qsizetype had = into.size();
    into.resize(had + max);
    ssize_t got;
    do
        got = ::read(FRead, into.data() + had, static_cast<size_t>(max));
    while (got < 0 && errno == EINTR);
    into.resize(had + std::max<ssize_t>(got, 0));
    if (got > 0)
        return TRead::Data;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return TRead::Nothing;
    return TRead::End;
}

} // namespace Platform
