// The floor of the sync overhead: the least a Qt program that brings a folder up to date must do. It loads
// Qt Core, starts rsync with its own arguments (the password in RSYNC_PASSWORD, as the launcher gives it)
// and waits for it; rsync's output goes where this program's goes.
#include <QCoreApplication>
#include <QProcess>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QProcess rsync;
    rsync.setProcessChannelMode(QProcess::ForwardedChannels);
    rsync.start(QStringLiteral("rsync"), QCoreApplication::arguments().mid(1));
    if (!rsync.waitForFinished(-1))
        return 2;
    return rsync.exitStatus() == QProcess::NormalExit ? rsync.exitCode() : 2;
}
