#include "SyncRequest.h"

#include "SyncSession.h"
#include "dmuSettings.h"
#include "lnClasses.h"

#include <QRegularExpression>

namespace {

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
    return r;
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
}

QString WithoutInplaceOption(const QString& parameters) {
    static const QRegularExpression inplace(QStringLiteral("(^|\\s+)--inplace(?=\\s|$)"));
    if (!parameters.contains(inplace))
        return parameters;
    QString out = parameters;
    return out.remove(inplace).trimmed();
}

QString GetLauncherRemoteDirectory(const QString& launcherDirectory) {
    const QStringList parts = launcherDirectory.split(QLatin1Char('/'));
    if (parts.size() < 2)
        return QStringLiteral("/");
    return parts.last() + QLatin1Char('/');
}

TSyncRequest ApplicationSyncRequest(const TSettings& settings, const TlnApplication& app) {
    TSyncRequest r = Common(settings, settings.RsyncVerdinaParameters());
    r.ApplicationDirectory = app.RSyncRemoteDirectory();
    r.Destination = app.RSyncLocalDirectory();
    return r;
}

TSyncRequest CatalogueSyncRequest(const TSettings& settings, const QString& launcherDirectory) {
    TSyncRequest r = Common(settings, WithoutInplaceOption(settings.RsyncBaseParameters()));
    r.ApplicationDirectory = GetLauncherRemoteDirectory(launcherDirectory) + QStringLiteral("postavke.xml");
    r.Destination = QStringLiteral(".");
    return r;
}
