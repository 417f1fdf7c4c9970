/*
 * Asks the freedesktop FileManager1 service over the D-Bus session bus to reveal a file. When
 * there is no bus connection, or the call ends in an error, the caller's fallback is called with
 * the URL of the file's folder. The fallback may be empty, in which case a failure is simply
 * dropped.
 */
#include "FileManager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>

void ShowItemInFileManager(const QString& file, std::function<void(const QUrl& folder)> fallback) {
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(file).absolutePath());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (fallback)
            fallback(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup id; the id is left empty here.
    call << QStringList{QUrl::fromLocalFile(file).toString()} << QString();
    // Asynchronous: a file manager that is slow to start must not freeze the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [fallback = std::move(fallback), folder](QDBusPendingCallWatcher* w) {
                         // A timeout also counts as an error, so it reaches the fallback as well.
                         if (w->isError() && fallback)
                             fallback(folder);
                         w->deleteLater();
                     });
}
