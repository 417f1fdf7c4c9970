/*
 * Builds the requests for an application's folder and for the catalogue from the settings, and
 * keeps a per-destination flag beside the marks a session writes. Common fills what both requests
 * share, and each builder then sets the remote path and the destination. MarkOf builds a session
 * that never runs, with a view that shows nothing, so the mark's file name and text follow the
 * session's own rules. The content flag is the mark's name plus ".by-content", and while it exists
 * ApplicationSyncRequest adds --checksum.
 */
#include "SyncRequest.h"

#include "SyncSession.h"
#include "dmuSettings.h"
#include "lnClasses.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Extra parameters follow after one blank; an empty extra leaves the text as it is.
QString WithExtra(const QString& parameters, const QString& extra) {
    return extra.isEmpty() ? parameters : parameters + QLatin1Char(' ') + extra;
}

TSyncRequest Common(const TSettings& settings, const QString& parameters) {
    TSyncRequest r;
    r.Rsync_exe = QStringLiteral("rsync.exe");
    r.Rsync_parameters = WithExtra(parameters, settings.RsyncExtraParameters());
    r.BaseSource = QStringLiteral("%1@%2::%3/")
                       .arg(settings.RsyncUserName(), settings.RsyncServer(), settings.RsyncModule());
    // The password reaches rsync only through its environment, and only when there is one.
    if (!settings.RsyncPassword().isEmpty())
        r.Rsync_environment << QStringLiteral("RSYNC_PASSWORD=") + settings.RsyncPassword();
    r.IcaclsPermissions = settings.IcaclsPermissions();
    const QString userFile = settings.Locations().UserFile;
    // Without a per-user file there is no mark folder, and the mark and content-flag functions
    // below do nothing.
    if (!userFile.isEmpty())
        r.MarkFolder = QFileInfo(userFile).absolutePath();
    return r;
}

// Every method does nothing and ConfirmStop answers no, so a session can be built just to compute
// names.
class TNoView : public TSyncView {
public:
    void ShowConsole() override {}
    void SetProgressMarquee(bool) override {}
    void SetProgress(int, const QString&) override {}
    void SetLabel(const QString&) override {}
    void SetBusyCursor(bool) override {}
    bool ConfirmStop(const QString&) override { return false; }
    void ShowFailureReport(const QString&) override {}
    void CloseConsole() override {}
};

// The mark a sync of this request writes when it starts, as the session names it and fills it.
struct TMark {
    QString File;
    QByteArray Text;
};

// ApplyTo gives the session the request's source and destination, from which MarkFile derives the
// name; the session is never run.
TMark MarkOf(const TSyncRequest& request) {
    TNoView view;
    TSyncSession session(view);
    request.ApplyTo(session);
    return {session.MarkFile(), TSyncSession::MarkText(session.ComposeSource(), session.DestinationDirectory())};
}

// Beside the mark, and outliving it: a clean sync removes its mark, but only a check that passes ends the
// comparison by content.
QString ContentFlagOf(const QString& markFile) {
    return markFile + QStringLiteral(".by-content");
}

} // namespace

void TSyncRequest::ApplyTo(TSyncSession& session) const {
    session.SetRsync_exe(Rsync_exe);
    session.SetRsync_parameters(Rsync_parameters);
    session.SetApplicationDirectory(ApplicationDirectory);
    session.SetBaseSource(BaseSource);
    session.SetDestination(Destination);
    session.Rsync_environment() = Rsync_environment;
    session.SetIcaclsPermissions(IcaclsPermissions);
    session.SetMarkFolder(MarkFolder);
}

QString WithoutInplaceOption(const QString& parameters) {
    // Matches --inplace as a whole word together with the blanks before it, so "--inplace-x" stays
    // and "a --inplace b" becomes "a b".
    static const QRegularExpression inplace(QStringLiteral("(^|\\s+)--inplace(?=\\s|$)"));
    if (!parameters.contains(inplace))
        return parameters;
    QString out = parameters;
    return out.remove(inplace).trimmed();
}

QString GetLauncherRemoteDirectory(const QString& launcherDirectory) {
    // Example: "C:/apps/launcher" has three parts and gives "launcher/"; "launcher" alone has one
    // part and gives "/", and a path ending in "/" has an empty last part and also gives "/".
    const QStringList parts = launcherDirectory.split(QLatin1Char('/'));
    if (parts.size() < 2)
        return QStringLiteral("/");
    return parts.last() + QLatin1Char('/');
}

TSyncRequest ApplicationSyncRequest(const TSettings& settings, const TlnApplication& app) {
    TSyncRequest r = Common(settings, settings.RsyncVerdinaParameters());
    r.ApplicationDirectory = app.RSyncRemoteDirectory();
    r.Destination = app.RSyncLocalDirectory();
    // rsync refuses an empty destination.
    if (r.Destination.isEmpty())
        r.Destination = QStringLiteral(".");
    // MarkOf needs the destination, so the flag is looked up only after it is set.
    if (!r.MarkFolder.isEmpty() && QFileInfo::exists(ContentFlagOf(MarkOf(r).File)))
        r.Rsync_parameters += QStringLiteral(" --checksum");
    return r;
}

namespace {
// rsync's daemon expands wildcards in the path it is asked for; the launcher's folder name is meant as it is.
QString WithoutWildcards(const QString& path) {
    QString out;
    out.reserve(path.size());
    for (const QChar c : path) {
        if (c == QLatin1Char('*') || c == QLatin1Char('?') || c == QLatin1Char('[') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}
} // namespace

TSyncRequest CatalogueSyncRequest(const TSettings& settings, const QString& launcherDirectory) {
    TSyncRequest r = Common(settings, WithoutInplaceOption(settings.RsyncBaseParameters()));
    r.ApplicationDirectory =
        WithoutWildcards(GetLauncherRemoteDirectory(launcherDirectory)) + QStringLiteral("postavke.xml");
    r.Destination = QStringLiteral(".");
    return r;
}

void RemoveStaleTemporaries(const TSyncRequest& request) {
    // Example: "launcher/postavke.xml" gives the prefix ".postavke.xml.", and only names made of
    // that prefix plus exactly 6 letters or digits are removed.
    const QString name = request.ApplicationDirectory.section(QLatin1Char('/'), -1);
    if (name.isEmpty())
        return;
    const QString prefix = QLatin1Char('.') + name + QLatin1Char('.');
    const auto isMkstempLetter = [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
               (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    };
    QDirIterator it(request.Destination.isEmpty() ? QStringLiteral(".") : request.Destination,
                    QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString file = it.fileName();
        // The length is checked first, so the last six characters are exactly what follows the
        // prefix.
        if (file.size() != prefix.size() + 6 || !file.startsWith(prefix) ||
            !std::all_of(file.end() - 6, file.end(), isMkstempLetter))
            continue;
        const QFileInfo info = it.fileInfo();
        if (info.isFile() && !info.isSymLink())
            QFile::remove(path);
    }
}

QString MarkRepairByContent(const TSyncRequest& request) {
    const TMark mark = MarkOf(request);
    if (mark.File.isEmpty())
        return mark.File;
    QDir().mkpath(QFileInfo(mark.File).path());
    // The flag first: a mark without it would repair by size and time only.
    bool written = true;
    // Both files get the same text; written stays true only while every open, write and flush
    // succeeds, and a failed flag does not stop the mark from being tried.
    for (const QString& file : {ContentFlagOf(mark.File), mark.File}) {
        QFile out(file);
        written = out.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                  out.write(mark.Text) == mark.Text.size() && out.flush() && written;
    }
    return written ? mark.File : QString();
}

void ForgetRepairByContent(const TSyncRequest& request) {
    // Only the flag is removed; the mark stays for a session to clear after a clean run.
    const QString mark = MarkOf(request).File;
    if (!mark.isEmpty())
        QFile::remove(ContentFlagOf(mark));
}
