/*
 * Owns the settings and the main data module and publishes their raw pointers in the globals
 * Settings and dmMain. Destroy clears a global only while it still points at the owned object. It
 * resets main before settings and also runs from the destructor, where a second run finds empty
 * pointers and changes nothing.
 */
#include "AppModules.h"

#include "dmuMain.h"
#include "dmuSettings.h"

TSettings* Settings = nullptr;
TdmMain* dmMain = nullptr;
TfmMain2* fmMain2 = nullptr;

TAppModules::TAppModules() = default;

TAppModules::~TAppModules() {
    Destroy();
}

void TAppModules::SetSettings(std::unique_ptr<TSettings> settings) {
    FSettings = std::move(settings);
    ::Settings = FSettings.get();
}

void TAppModules::SetMain(std::unique_ptr<TdmMain> main) {
    FMain = std::move(main);
    ::dmMain = FMain.get();
}

void TAppModules::Destroy() noexcept {
    if (::dmMain == FMain.get())
        ::dmMain = nullptr;
    FMain.reset();
    if (::Settings == FSettings.get())
        ::Settings = nullptr;
    FSettings.reset();
}
