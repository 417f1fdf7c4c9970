/*
 * Decides whether a folder named from outside may be changed by resolving its path the way the
 * system would and comparing the result with the protected folders and every folder above them.
 * JudgeFolder walks the absolute path one component at a time. It drops ".", and takes ".." as
 * written because no link has been met before it. It refuses when a link comes before the last
 * component, and follows a link at the end through ResolvedPath. The resolved path is then checked
 * against root, home, current, installation and configuration, in that order, and RefusalMessage
 * turns the refusal into the user's text.
 */
#include "FolderRule.h"

#include "platform.h"

#include <QDir>
#include <QFileInfo>

namespace Platform {

namespace {

QString Absolute(const QString& path) {
    // Not cleaned here; JudgeFolder's split drops empty parts and handles dots itself.
    return QDir::isAbsolutePath(path) ? path : QDir::currentPath() + QLatin1Char('/') + path;
}

QString Join(const QString& folder, const QString& name) {
    // Keeps root from doubling its slash: Join("/", "etc") gives "/etc", Join("/etc", "x") gives
    // "/etc/x".
    return folder == QLatin1String("/") ? QString(folder + name) : QString(folder + QLatin1Char('/') + name);
}

QString Parent(const QString& path) {
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
    // A cut at 0 ("/etc") or no slash at all gives "/"; "/a/b" gives "/a".
    return cut <= 0 ? QStringLiteral("/") : path.left(cut);
}

// True when folder is place or a folder above it.
bool IsSameOrAbove(const QString& folder, const QString& place) {
    if (place.isEmpty())
        return false;
    const QString resolved = ResolvedPath(place);
    // Join(folder, "") appends "/", so "/home/ann" counts as above "/home/ann/x" but not above
    // "/home/anna".
    return resolved == folder || resolved.startsWith(Join(folder, QString()));
}

} // namespace

TProtectedFolders TProtectedFolders::OfThisProcess() {
    // The per-user settings file lives there (TSettingsLocations::DefaultUserFile).
    return {QDir::homePath(), QDir::currentPath(), ExecutableDir(),
            UserConfigDir() + QStringLiteral("/Kalmo/Orvelan")};
}

QString ResolvedPath(const QString& path) {
    QString prefix = QDir::cleanPath(Absolute(path));
    QString tail;
    for (;;) {
        // An empty canonical path means prefix does not exist, so its last component moves into
        // tail and the parent is tried. For "/a/b/c" where only "/a" exists: tail becomes "/c",
        // then "/b/c", and "/a" resolves to its canonical form with "/b/c" appended.
        const QString canonical = QFileInfo(prefix).canonicalFilePath();
        if (!canonical.isEmpty())
            return QDir::cleanPath(canonical + tail);
        if (prefix == QLatin1String("/"))
            return QDir::cleanPath(prefix + tail);
        tail.prepend(prefix.mid(prefix.lastIndexOf(QLatin1Char('/'))));
        prefix = Parent(prefix);
    }
}

TFolderVerdict JudgeFolder(const QString& folder, const TProtectedFolders& keep) {
    TFolderVerdict verdict;
    const QStringList parts = Absolute(folder).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString resolved = QStringLiteral("/");
    bool missing = false;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // Nothing so far was a link, so the parent is the one the system would take.
            resolved = Parent(resolved);
            continue;
        }
        const QString next = Join(resolved, part);
        // Once a component is missing, nothing below it can exist, so the rest are appended
        // without asking the file system.
        if (missing) {
            resolved = next;
            continue;
        }
        const QFileInfo info(next);
        if (!info.isSymLink()) {
            missing = !info.exists();
            resolved = next;
        } else if (i + 1 < parts.size()) {
            verdict.Refusal = TFolderRefusal::LinkOnTheWay;
            // Resolved is still filled so that the refusal message can name where the path leads.
            verdict.Resolved = ResolvedPath(folder);
            return verdict;
        } else {
            resolved = ResolvedPath(next);
        }
    }
    verdict.Resolved = resolved;
    // The first match decides the refusal, so a folder above both home and the current folder is
    // reported as Home.
    if (resolved == QLatin1String("/"))
        verdict.Refusal = TFolderRefusal::Root;
    else if (IsSameOrAbove(resolved, keep.Home))
        verdict.Refusal = TFolderRefusal::Home;
    else if (IsSameOrAbove(resolved, keep.Current))
        verdict.Refusal = TFolderRefusal::Current;
    else if (IsSameOrAbove(resolved, keep.Installation))
        verdict.Refusal = TFolderRefusal::Installation;
    else if (IsSameOrAbove(resolved, keep.Configuration))
        verdict.Refusal = TFolderRefusal::Configuration;
    return verdict;
}

TFolderVerdict JudgeFolder(const QString& folder) {
    return JudgeFolder(folder, TProtectedFolders::OfThisProcess());
}

QString RefusalMessage(TFolderRefusal refusal, const QString& folder) {
    QString why;
    switch (refusal) {
    case TFolderRefusal::None:
        return {};
    case TFolderRefusal::Root:
        why = QStringLiteral("to je korijen datotečnog sustava");
        break;
    case TFolderRefusal::Home:
        why = QStringLiteral("to je osobna mapa korisnika ili mapa iznad nje");
        break;
    case TFolderRefusal::Current:
        why = QStringLiteral("to je radna mapa programa ili mapa iznad nje");
        break;
    case TFolderRefusal::Installation:
        why = QStringLiteral("to je instalacijska mapa programa ili mapa iznad nje");
        break;
    case TFolderRefusal::Configuration:
        why = QStringLiteral("to je mapa korisničkih postavki programa ili mapa iznad nje");
        break;
    case TFolderRefusal::LinkOnTheWay:
        why = QStringLiteral("put do nje prolazi kroz simboličku vezu");
        break;
    }
    return QStringLiteral("Mapa \"%1\" se ne smije mijenjati: %2.").arg(folder, why);
}

} // namespace Platform
