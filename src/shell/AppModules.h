#pragma once

// The two data modules of a run. The application owns them, not the main window, so that they outlive it and
// are freed newest first: the catalogue module hands company and user name to the settings before the
// settings write their files.

#include <memory>

class TSettings;
class TdmMain;
class TfmMain2;

class TAppModules {
public:
    TAppModules();
    ~TAppModules();
    TAppModules(const TAppModules&) = delete;
    TAppModules& operator=(const TAppModules&) = delete;

    TSettings* Settings() const { return FSettings.get(); }
    TdmMain* dmMain() const { return FMain.get(); }

    void SetSettings(std::unique_ptr<TSettings> settings);
    void SetMain(std::unique_ptr<TdmMain> main);
    // Frees the catalogue module, then the settings module.
    void Destroy() noexcept;

private:
    std::unique_ptr<TSettings> FSettings;
    std::unique_ptr<TdmMain> FMain;
};

// The program-wide instances; null while they do not exist.
extern TSettings* Settings;
extern TdmMain* dmMain;
extern TfmMain2* fmMain2;
