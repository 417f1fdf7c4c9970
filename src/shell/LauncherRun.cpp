#include "LauncherRun.h"

#include "frmMain2.h"

TLauncherRun::TLauncherRun(TShellServices& services) : FServices(services) {}

TLauncherRun::~TLauncherRun() {
    Shutdown();
}

TfmMain2& TLauncherRun::Start() {
    Shutdown();
    FWindow = std::make_unique<TfmMain2>(FModules, FServices);
    return *FWindow;
}

void TLauncherRun::Shutdown() noexcept {
    if (FWindow)
        FWindow->FormDestroy();
    FModules.Destroy();
    FWindow.reset();
}
