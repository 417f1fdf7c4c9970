#include "platform.h"
#include "posix_identity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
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


FileIdentity IdentityOf(int handle) {
    struct stat st {};
    if (handle < 0 || ::fstat(handle, &st) != 0)
        return {};
    return IdentityFromStat(st);
}

FileIdentity IdentityOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return IdentityFromStat(st);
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

QString RsyncProgramName() {
    return QStringLiteral("rsync");
}

QString FindRsyncProgram() {
    const QFileInfo local(QDir::current().filePath(RsyncProgramName()));
    if (local.isFile() && local.isExecutable())
        return local.absoluteFilePath();
    return QStandardPaths::findExecutable(RsyncProgramName());
}

} // namespace Platform

// --- Changing folders the catalogue names ------------------------------------------------------

#include "FolderRule.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>

namespace Platform {

namespace {

class TDescriptor {
public:
    explicit TDescriptor(int fd) : FFd(fd) {}
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    ~TDescriptor() {
        if (FFd >= 0)
            ::close(FFd);
    }
    int Get() const { return FFd; }

private:
    int FFd;
};

struct TNode {
    dev_t Device = 0;
    ino_t Number = 0;
    bool operator==(const TNode&) const = default;
};

// What a walk may enter: never a protected folder, whatever path led to it, and nothing on another file
// system than the folder it started in.
struct TTreeGuard {
    std::vector<TNode> Protected;
    std::optional<dev_t> Device;

    explicit TTreeGuard(const TProtectedFolders& keep) {
        for (const QString& place : {keep.Home, keep.Current, keep.Installation, keep.Configuration}) {
            if (place.isEmpty())
                continue;
            QString path = ResolvedPath(place);
            for (;;) {
                struct stat st {};
                if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode))
                    Protected.push_back({st.st_dev, st.st_ino});
                if (path == QLatin1String("/"))
                    break;
                const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
                path = cut <= 0 ? QStringLiteral("/") : path.left(cut);
            }
        }
    }
    bool Allows(const struct stat& st) const {
        if (Device && *Device != st.st_dev)
            return false;
        return std::find(Protected.begin(), Protected.end(), TNode{st.st_dev, st.st_ino}) == Protected.end();
    }
};

// A handle opened with O_PATH names one file for good; chmod and open through its /proc entry reach that
// very file, where a name could have been swapped for another meanwhile.
QByteArray HandlePath(int fd) {
    return "/proc/self/fd/" + QByteArray::number(fd);
}

mode_t WithOwnerRights(mode_t mode) {
    mode_t rights = S_IRUSR | S_IWUSR;
    if (S_ISDIR(mode) || (mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0)
        rights |= S_IXUSR;
    return mode | rights;
}

void GiveOwnerRights(int handle, const struct stat& st) {
    if (WithOwnerRights(st.st_mode) != st.st_mode)
        ::chmod(HandlePath(handle).constData(), WithOwnerRights(st.st_mode) & 07777);
}

// Opens the folder that holds the last component of an absolute path, one component at a time from "/",
// none of them followed if it is a link. -1 when that fails; name gets the last component.
int OpenParentWithoutLinks(const QString& path, QByteArray& name) {
    QList<QByteArray> parts = QFile::encodeName(path).split('/');
    parts.removeAll(QByteArray());
    name.clear();
    // A cleaned path has no dots; one that has them is refused rather than walked.
    if (parts.isEmpty() || parts.contains(".") || parts.contains(".."))
        return -1;
    name = parts.takeLast();
    int folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (const QByteArray& part : parts) {
        if (folder < 0)
            break;
        const int next = ::openat(folder, part.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(folder);
        folder = next;
        struct stat st {};
        if (folder >= 0 && (::fstat(folder, &st) != 0 || !S_ISDIR(st.st_mode))) {
            ::close(folder);
            folder = -1;
        }
    }
    return folder;
}

// Opens the folder name inside parent for reading, after giving its owner rwx where they were missing. -1
// when it is not a folder (a link is not one), when the guard does not allow it, or when the name was
// given to another file meanwhile.
int EnterFolder(int parent, const char* name, const TTreeGuard& guard) {
    const TDescriptor node(::openat(parent, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (node.Get() < 0 || ::fstat(node.Get(), &st) != 0 || !S_ISDIR(st.st_mode) || !guard.Allows(st))
        return -1;
    GiveOwnerRights(node.Get(), st);
    const int folder = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat opened {};
    if (folder >= 0 &&
        (::fstat(folder, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino)) {
        ::close(folder);
        return -1;
    }
    return folder;
}

// Walks the tree below the folder open as root (the descriptor is consumed) depth first, without
// recursion: onOther(folder, name) for every entry that is not a folder, onLeave(parent, name, complete)
// for every folder once its entries are done. True when every entry of root was handled.
template <class OnOther, class OnLeave>
bool WalkTree(int root, const TTreeGuard& guard, OnOther onOther, OnLeave onLeave) {
    struct TLevel {
        DIR* Dir;
        QByteArray Name;
        bool Complete = true;
    };
    std::vector<TLevel> levels;
    if (DIR* dir = ::fdopendir(root))
        levels.push_back({dir, {}});
    else {
        ::close(root);
        return false;
    }
    for (;;) {
        DIR* dir = levels.back().Dir;
        const int fd = ::dirfd(dir);
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            const bool complete = levels.back().Complete && errno == 0;
            const QByteArray name = levels.back().Name;
            ::closedir(dir);
            levels.pop_back();
            if (levels.empty())
                return complete;
            if (!onLeave(::dirfd(levels.back().Dir), name.constData(), complete))
                levels.back().Complete = false;
            continue;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            isFolder = ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (!isFolder) {
            if (!onOther(fd, name))
                levels.back().Complete = false;
            continue;
        }
        const int sub = levels.size() < MaxTreeDepth ? EnterFolder(fd, name, guard) : -1;
        DIR* subDir = sub >= 0 ? ::fdopendir(sub) : nullptr;
        if (!subDir) {
            if (sub >= 0)
                ::close(sub);
            levels.back().Complete = false;
            continue;
        }
        levels.push_back({subDir, QByteArray(name)});
    }
}

// Opens the top of a walk and sets the guard's file system from it; -1 when it may not be entered.
int EnterTop(int parent, const QByteArray& name, TTreeGuard& guard) {
    const int top = EnterFolder(parent, name.constData(), guard);
    struct stat st {};
    if (top >= 0 && ::fstat(top, &st) == 0)
        guard.Device = st.st_dev;
    return top;
}

} // namespace

void ResetPermissionsKeeping(const QString& directory, const TProtectedFolders& keep) {
    const TFolderVerdict verdict = JudgeFolder(directory, keep);
    if (!verdict.Allowed())
        return;
    // The resolved path has no link in it; one swapped in since makes the opening fail.
    QByteArray name;
    const TDescriptor parent(OpenParentWithoutLinks(verdict.Resolved, name));
    if (parent.Get() < 0)
        return;
    TTreeGuard guard(keep);
    const int top = EnterTop(parent.Get(), name, guard);
    if (top < 0)
        return;
    WalkTree(
        top, guard,
        [](int folder, const char* entry) {
            struct stat st {};
            if (::fstatat(folder, entry, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
                WithOwnerRights(st.st_mode) == st.st_mode)
                return true;
            // The mode is taken again from the file that is changed, not from whatever had the name before.
            const TDescriptor node(::openat(folder, entry, O_PATH | O_NOFOLLOW | O_CLOEXEC));
            if (node.Get() >= 0 && ::fstat(node.Get(), &st) == 0 && S_ISREG(st.st_mode))
                GiveOwnerRights(node.Get(), st);
            return true;
        },
        [](int, const char*, bool) { return true; });
}

void ResetPermissions(const QString& directory) {
    ResetPermissionsKeeping(directory, TProtectedFolders::OfThisProcess());
}

bool RemoveFolderTree(const QString& folder, const TProtectedFolders& keep) {
    if (!JudgeFolder(folder, keep).Allowed())
        return false;
    // The folder as named: no link before its last component (the rule refused that), and when the last
    // one is a link, only the link goes.
    QByteArray name;
    const TDescriptor parent(
        OpenParentWithoutLinks(QDir::cleanPath(QDir::current().absoluteFilePath(folder)), name));
    if (parent.Get() < 0)
        return false;
    struct stat st {};
    if (::fstatat(parent.Get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (S_ISLNK(st.st_mode))
        return ::unlinkat(parent.Get(), name.constData(), 0) == 0;
    TTreeGuard guard(keep);
    const int top = EnterTop(parent.Get(), name, guard);
    if (top < 0)
        return false;
    const bool complete = WalkTree(
        top, guard, [](int dir, const char* entry) { return ::unlinkat(dir, entry, 0) == 0; },
        [](int dir, const char* entry, bool done) {
            return done && ::unlinkat(dir, entry, AT_REMOVEDIR) == 0;
        });
    return complete && ::unlinkat(parent.Get(), name.constData(), AT_REMOVEDIR) == 0;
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
