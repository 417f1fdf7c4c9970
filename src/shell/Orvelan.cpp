#include "LauncherRun.h"
#include "OrvelanApp.h"
#include "ShellServices.h"
#include "frmMain2.h"

#include <QIcon>
#include <QTimer>

int main(int argc, char** argv) {
    TOrvelanApplication app(argc, argv);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Launcher"));
    Q_INIT_RESOURCE(orvelan_widgets); // the program's icon lives in the widgets library
    QIcon icon;
    for (const int size : {32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/orvelan/orvelan-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
    TShellServices services;
    TLauncherRun run(services);
    TfmMain2& window = run.Start();
    // An update window left open does not keep the program alive.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&window, &TfmMain2::FormClosed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    if (window.TerminateRequested())
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    else
        window.show();
    const int result = app.exec();
    run.Shutdown();
    return result;
}
