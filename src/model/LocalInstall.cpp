/*
 * Turns an application's file name into its install folder and deletes that folder only when the
 * platform's folder rule allows it. Links pass through unchanged and are never purged.
 */
#include "LocalInstall.h"

#include "lnClasses.h"
#include "platform.h"

#include <QDir>
#include <QFileInfo>

QString ResolveFileName(const QString& fileName) {
    if (lnIsLink(fileName))
        return fileName;
    return QDir::cleanPath(QDir::current().absoluteFilePath(Platform::NativeSeparators(fileName)));
}

QString FolderPart(const QString& path) {
    if (lnIsLink(path))
        return path.left(path.indexOf(QLatin1Char(':')) + 1);
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
    if (cut < 0)
        return QString();
    // A file directly under the root, such as "/app", gives "/" rather than an empty string.
    return path.left(cut == 0 ? 1 : cut);
}

QString LocalInstallationFolder(const QString& fileName) {
    return FolderPart(ResolveFileName(fileName));
}

TPurgeResult PurgeLocalInstallation(const QString& applicationFileName, TPurgeMode mode) {
    TPurgeResult result;
    if (lnIsLink(applicationFileName))
        return result;
    result.Folder = LocalInstallationFolder(applicationFileName);
    if (result.Folder.isEmpty() || !QFileInfo(result.Folder).isDir())
        return result;
    // The same protected set is used both to judge the folder and to remove it.
    const Platform::TProtectedFolders keep = Platform::TProtectedFolders::OfThisProcess();
    const Platform::TFolderVerdict verdict = Platform::JudgeFolder(result.Folder, keep);
    if (!verdict.Allowed()) {
        result.Result = TPurgeResult::Outcome::Refused;
        result.Refusal = verdict.Refusal;
        result.Reason = Platform::RefusalMessage(verdict.Refusal, result.Folder);
        return result;
    }
    // A dry run reports Deleted, but AllRemoved stays false because only a real walk sets it.
    result.Result = TPurgeResult::Outcome::Deleted;
    if (mode == TPurgeMode::Delete)
        result.AllRemoved = Platform::RemoveFolderTree(result.Folder, keep);
    return result;
}
