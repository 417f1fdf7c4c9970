/*
 * Reaches files below one folder through handles opened one folder at a time with openat, so no
 * symbolic link on the way is followed. TFilesBelow opens the folder in its constructor. ParentOf
 * opens the folders of a path below it and keeps them in FOpen, closing only those the next path
 * does not share. Stat and Read then act on the last part relative to that handle, again without
 * following a link. ListFilesBelow walks the tree recursively through fdopendir, stats each entry
 * without following it, and enters the subfolders of a folder only after its listing ends.
 */
#include "FilesBelow.h"
#include "posix_identity.h"

#include "Exception.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

// O_NOFOLLOW refuses a link as the last part; O_DIRECTORY refuses anything but a folder.
int OpenFolderAt(int parent, const char* name) {
    // O_CLOEXEC keeps the handle out of programs started later through exec.
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

TEntryKind KindOfError(int error) {
    // ELOOP is what O_NOFOLLOW gives for a link as the last part, so it becomes Link; ENOENT
    // becomes Missing, and any other error becomes Other.
    if (error == ENOENT)
        return TEntryKind::Missing;
    return error == ELOOP ? TEntryKind::Link : TEntryKind::Other;
}

TEntryKind KindOfMode(mode_t mode) {
    if (S_ISREG(mode))
        return TEntryKind::Regular;
    return S_ISLNK(mode) ? TEntryKind::Link : TEntryKind::Other;
}

} // namespace

TFilesBelow::TFilesBelow(const QString& folder) : FFolder(folder) {
    // Opened without O_NOFOLLOW, so links in the folder's own path are followed. On failure FRoot
    // stays -1 and every path reports Missing.
    FRoot = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

TFilesBelow::~TFilesBelow() {
    for (const auto& [name, handle] : FOpen)
        ::close(handle);
    if (FRoot >= 0)
        ::close(FRoot);
}

int TFilesBelow::ParentOf(const QByteArray& relativePath, const char*& leaf, TEntryKind& failure) {
    if (FRoot < 0) {
        failure = TEntryKind::Missing;
        return -1;
    }
    // The folders on the way, as views into the path; the last part ends the path, so it is a C string.
    const qsizetype lastSlash = relativePath.lastIndexOf('/');
    leaf = relativePath.constData() + lastSlash + 1;
    size_t depth = 0;
    qsizetype at = 0;
    bool same = true;
    while (at < lastSlash) {
        // at is below lastSlash, so a slash is always found here.
        qsizetype next = relativePath.indexOf('/', at);
        const QByteArrayView part(relativePath.constData() + at, next - at);
        at = next + 1;
        // After "a/b/x", FOpen holds a and b. For "a/c/y", "a" is reused, "c" differs from "b", so
        // b is closed and c is opened under a.
        if (same && depth < FOpen.size() && FOpen[depth].first == part) {
            ++depth;
            continue;
        }
        if (same) {
            same = false;
            while (FOpen.size() > depth) {
                ::close(FOpen.back().second);
                FOpen.pop_back();
            }
        }
        const QByteArray name = part.toByteArray();
        const int parent = FOpen.empty() ? FRoot : FOpen.back().second;
        const int handle = OpenFolderAt(parent, name.constData());
        if (handle < 0) {
            // A link where a folder should be is not the folder the path names.
            failure = errno == ENOENT ? TEntryKind::Missing : TEntryKind::Other;
            return -1;
        }
        // FOpen now owns the handle, which is closed when a later path drops it or in the
        // destructor.
        FOpen.emplace_back(name, handle);
        ++depth;
    }
    // A shallower path leaves cached folders below its own: "a/x" after "a/b/y" closes b.
    while (FOpen.size() > depth) {
        ::close(FOpen.back().second);
        FOpen.pop_back();
    }
    return FOpen.empty() ? FRoot : FOpen.back().second;
}

TEntryKind TFilesBelow::Stat(const QByteArray& relativePath, FileIdentity& identity) {
    const char* leaf = nullptr;
    TEntryKind failure = TEntryKind::Missing;
    const int parent = ParentOf(relativePath, leaf, failure);
    if (parent < 0)
        return failure;
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW reports a link as Link rather than its target; identity is set only for
    // a plain file.
    if (::fstatat(parent, leaf, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return KindOfError(errno);
    if (!S_ISREG(st.st_mode))
        return KindOfMode(st.st_mode);
    identity = IdentityFromStat(st);
    return TEntryKind::Regular;
}

TEntryKind TFilesBelow::Read(const QByteArray& relativePath, FileIdentity& identity,
                             const std::function<bool(const char*, size_t)>& consume, QString& error) {
    const char* leaf = nullptr;
    TEntryKind failure = TEntryKind::Missing;
    const int parent = ParentOf(relativePath, leaf, failure);
    if (parent < 0)
        return failure;
    // Non-blocking, so that a pipe put in the file's place cannot hold the reader up before fstat tells.
    const int handle = ::openat(parent, leaf, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (handle < 0) {
        const int cause = errno;
        if (cause != ENOENT && cause != ELOOP)
            error = QString::fromLocal8Bit(std::strerror(cause));
        return KindOfError(cause);
    }
    struct stat st {};
    // Type and identity come from the open handle, so they belong to the file actually read, even
    // if the path was replaced after a Stat.
    if (::fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(handle);
        return TEntryKind::Other;
    }
    identity = IdentityFromStat(st);
    ::posix_fadvise(handle, 0, 0, POSIX_FADV_SEQUENTIAL);
    constexpr size_t chunk = 256 * 1024;
    // One buffer per thread, allocated at its first read and reused, so the data handed to consume
    // is overwritten by the next read.
    thread_local std::unique_ptr<char[]> buffer(new char[chunk]);
    for (;;) {
        const ssize_t got = ::read(handle, buffer.get(), chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = QString::fromLocal8Bit(std::strerror(errno));
            ::close(handle);
            return TEntryKind::Other;
        }
        // consume returning false stops reading early, and the result is still Regular.
        if (got == 0 || !consume(buffer.get(), static_cast<size_t>(got)))
            break;
    }
    ::close(handle);
    return TEntryKind::Regular;
}

namespace {

void ListInto(int folder, const QByteArray& prefix, const QString& top, std::vector<TFoundEntry>& found) {
    // On success the stream owns folder and closedir closes it; on failure it is closed here.
    DIR* dir = ::fdopendir(folder);
    if (!dir) {
        ::close(folder);
        throw EFileError(QStringLiteral("%1: %2").arg(top, QString::fromLocal8Bit(std::strerror(errno))));
    }
    std::vector<QByteArray> subfolders;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW lists a link to a folder as Link instead of entering it.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone since the listing began
        // Prefix "a" and name "b" give "a/b"; at the top the prefix is empty and the path is "b".
        const QByteArray path = prefix.isEmpty() ? name : prefix + '/' + name;
        if (S_ISDIR(st.st_mode))
            subfolders.push_back(name);
        else
            found.push_back({path, KindOfMode(st.st_mode)});
    }
    for (const QByteArray& name : subfolders) {
        // Opened with O_NOFOLLOW and O_DIRECTORY, so a subfolder replaced by a link since the
        // listing raises EFileError instead of being followed.
        const int handle = OpenFolderAt(::dirfd(dir), name.constData());
        const QByteArray path = prefix.isEmpty() ? name : prefix + '/' + name;
        if (handle < 0) {
            const int cause = errno;
            ::closedir(dir);
            throw EFileError(
                QStringLiteral("%1/%2: %3")
                    .arg(top, QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(cause))));
        }
        // Each level closes its own stream before passing the error up, so no handle outlives a
        // failed walk.
        try {
            ListInto(handle, path, top, found);
        } catch (...) {
            ::closedir(dir);
            throw;
        }
    }
    ::closedir(dir);
}

} // namespace

std::vector<TFoundEntry> ListFilesBelow(const QString& folder) {
    // The top folder is opened following links, as the constructor does.
    const int handle = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        throw EFileError(QStringLiteral("%1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    std::vector<TFoundEntry> found;
    // ListInto takes over the handle and closes it.
    ListInto(handle, {}, folder, found);
    return found;
}

} // namespace Platform
