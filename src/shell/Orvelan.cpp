#include "AppModules.h"
#include "OrvelanApp.h"
#include "ShellServices.h"
#include "frmMain2.h"

#include <QTimer>

int main(int argc, char** argv) {
    TOrvelanApplication app(argc, argv);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Launcher"));
    TShellServices services;
    // Declared before the modules so that it is freed after them: the catalogue module hands company and
    // user name to the settings, the settings write their files, and only then does the window go.
    std::unique_ptr<TfmMain2> window;
    TAppModules modules;
    window = std::make_unique<TfmMain2>(modules, services);
    // An update window left open does not keep the program alive.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(window.get(), &TfmMain2::FormClosed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    int result = 0;
    if (window->TerminateRequested()) {
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
        app.exec();
    } else {
        window->show();
        result = app.exec();
    }
    window->FormDestroy();
    modules.Destroy();
    window.reset();
    return result;
}
