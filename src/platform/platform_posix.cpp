#include "platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

QString UserConfigDir() {
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/.config"));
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
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

QString NativeSeparators(const QString& catalogueText) {
    QString s = catalogueText;
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return s;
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

// --- Starting applications ---------------------------------------------------------------------

#include <QProcess>

namespace Platform {

bool StartProgram(const QString& program, const QString& arguments, const QString& workingFolder) {
    return QProcess::startDetached(program, QProcess::splitCommand(arguments), workingFolder);
}

} // namespace Platform
