#include "LauncherRun.h"
#include "OrvelanApp.h"
#include "ShellServices.h"
#include "frmMain2.h"

#include <QTimer>

int main(int argc, char** argv) {
    TOrvelanApplication app(argc, argv);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Launcher"));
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
