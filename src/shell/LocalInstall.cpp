#include "LocalInstall.h"

#include "AppLaunch.h"
#include "lnClasses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString Canonical(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : canonical;
}

bool IsSameOrAncestor(const QString& folder, const QString& path) {
    if (folder == path)
        return true;
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(prefix);
}

// The modes of a plain folder and a plain file, so that read-only entries can be listed and removed.
constexpr mode_t kFolderMode = S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH;
constexpr mode_t kFileMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH;

// Empties the folder open as dirFd (the descriptor is consumed). Everything is reached relative to an
// open folder that was entered without following a link, so a link swapped in during the walk cannot lead
// outside. True when nothing is left in it.
bool RemoveEntries(int dirFd) {
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return false;
    }
    bool all = true;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        struct stat st {};
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            all = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            ::fchmodat(dirFd, name, kFolderMode, AT_SYMLINK_NOFOLLOW);
            const int sub = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0 || !RemoveEntries(sub) || ::unlinkat(dirFd, name, AT_REMOVEDIR) != 0)
                all = false;
        } else {
            if (!S_ISLNK(st.st_mode))
                ::fchmodat(dirFd, name, kFileMode, AT_SYMLINK_NOFOLLOW);
            if (::unlinkat(dirFd, name, 0) != 0)
                all = false;
        }
    }
    ::closedir(dir);
    return all;
}

} // namespace

bool IsProtectedFolder(const QString& folder) {
    const QString target = Canonical(folder);
    if (target == QLatin1String("/") || target == Canonical(QDir::homePath()))
        return true;
    return IsSameOrAncestor(target, Canonical(QDir::currentPath()));
}

TPurgeResult PurgeLocalInstallation(const QString& applicationFileName) {
    TPurgeResult result;
    if (lnIsLink(applicationFileName))
        return result;
    result.Folder = FolderPart(ResolveFileName(applicationFileName));
    const QFileInfo info(result.Folder);
    if (result.Folder.isEmpty() || !info.isDir())
        return result;
    if (IsProtectedFolder(result.Folder)) {
        result.Result = TPurgeResult::Outcome::Refused;
        return result;
    }
    result.Result = TPurgeResult::Outcome::Deleted;
    const QByteArray path = QFile::encodeName(result.Folder);
    if (info.isSymLink()) {
        // The installation folder is itself a link: it goes, what it points to stays.
        result.AllRemoved = ::unlink(path.constData()) == 0;
        return result;
    }
    ::fchmodat(AT_FDCWD, path.constData(), kFolderMode, AT_SYMLINK_NOFOLLOW);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    result.AllRemoved = fd >= 0 && RemoveEntries(fd) && ::rmdir(path.constData()) == 0;
    return result;
}
