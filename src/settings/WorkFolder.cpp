/*
 * Chooses the work folder by whether the executable's folder is writable and makes it current,
 * creating the per-user folder when that is the one.
 */
#include "WorkFolder.h"

#include "Exception.h"
#include "dmuSettings.h"
#include "platform.h"

#include <QDir>
#include <cerrno>
#include <cstring>

namespace WorkFolder {

QString PerUser() {
    return Platform::UserDataDir() + QLatin1Char('/') + TSettingsLocations::VendorFolder;
}

bool UsesPerUser(const QString& executableDir) {
    return !Platform::CanWriteFolder(executableDir);
}

QString Enter(const QString& executableDir) {
    if (!UsesPerUser(executableDir))
        return QDir::currentPath();
    const QString folder = PerUser();
    // The message reports whatever errno the failing call left, and the current folder changes
    // only when setCurrent succeeds.
    if (!Platform::MakePrivateFolder(folder) || !QDir::setCurrent(folder))
        throw EFileError(
            QStringLiteral("Radna mapa \"%1\" ne može se stvoriti ni otvoriti: %2")
                .arg(QDir::toNativeSeparators(folder), QString::fromLocal8Bit(std::strerror(errno))));
    return QDir::currentPath();
}

} // namespace WorkFolder
