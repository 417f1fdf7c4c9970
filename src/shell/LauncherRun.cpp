#include "LauncherRun.h"

#include "frmConsole.h"
#include "frmMain2.h"

#include <QApplication>
#include <QTimer>

namespace {
QList<TfmConsole*> OpenConsoles() {
    QList<TfmConsole*> consoles;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* console = qobject_cast<TfmConsole*>(w))
            consoles << console;
    return consoles;
}
} // namespace

bool TLauncherRun::FEnding = false;

TLauncherRun::TLauncherRun(TShellServices& services) : FServices(services) {}

TLauncherRun::~TLauncherRun() {
    Shutdown();
}

TfmMain2& TLauncherRun::Start() {
    Shutdown();
    FEnding = false;
    FWindow = std::make_unique<TfmMain2>(FModules, FServices);
    return *FWindow;
}

int TLauncherRun::Exec() {
    // An update console left open does not keep the program alive, and cannot keep it from ending: Qt's
    // quit() would ask it to close, and a console whose rsync runs refuses.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(FWindow.get(), &TfmMain2::FormClosed, qApp, &TLauncherRun::EndProgram,
                     Qt::QueuedConnection);
    if (FEnding || FWindow->TerminateRequested())
        QTimer::singleShot(0, qApp, &TLauncherRun::EndProgram);
    else
        FWindow->show();
    const int result = QApplication::exec();
    // Every loop has returned, so no console is inside its own handling any more.
    qDeleteAll(OpenConsoles());
    Shutdown();
    return result;
}

void TLauncherRun::EndProgram() {
    FEnding = true;
    for (TfmConsole* console : OpenConsoles())
        console->Session().Abandon();
    QCoreApplication::exit(0);
}

void TLauncherRun::Shutdown() noexcept {
    if (FWindow)
        FWindow->FormDestroy();
    FModules.Destroy();
    FWindow.reset();
}
