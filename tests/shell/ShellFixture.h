#pragma once

// A main window on temporary files, with scripted dialogs and recorded commands.

#include "AppModules.h"
#include "LauncherRun.h"
#include "ShellServices.h"
#include "TempDir.h"
#include "dmuSettings.h"
#include "frmMain2.h"
#include "platform.h"

#include <QImage>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

// The one application object of the test program.
void EnsureApplication();
// Lets the program become idle once, so that idle-time updates run.
void RunIdle();
// Saves what the window shows as <test program's folder>/pictures/<name>.png and returns the picture.
QImage SavePicture(QWidget* window, const QString& name);

class TFakeServices : public TShellServices {
public:
    TSettingsLocations Locations;
    QString CatalogueFile;

    // Scripted dialogs: return true for OK. Unset: the dialog is cancelled.
    std::function<bool(TdmMain&)> OnLogin;
    std::function<bool(TSettings&)> OnRsyncParameters;
    std::function<void()> BeforeSettings; // may throw
    std::function<void()> OnGetPostavke;  // the fetch's effect, e.g. a catalogue written
    std::function<void()> AfterReload;    // runs once the catalogue has been read again

    QStringList Calls;
    std::vector<const TlnApplication*> Runs, Purges, Explores;
    QString LauncherDir;  // unset: the test program's folder
    QStringList Messages; // what the message window would have shown

    std::unique_ptr<TSettings> CreateSettings() override;
    std::unique_ptr<TdmMain> CreateCatalogue(TSettings& settings) override;
    bool LoginDialog(TdmMain& main) override;
    bool RsyncParametersDialog(TSettings& settings) override;
    void AboutDialog() override { Calls << "About"; }
    void GetPostavke(TSettings&) override {
        Calls << "GetPostavke";
        if (OnGetPostavke)
            OnGetPostavke();
    }
    void ReloadCompanies(TdmMain& main) override {
        TShellServices::ReloadCompanies(main);
        if (AfterReload)
            AfterReload();
    }
    void RunApp(TlnApplication& app) override { Runs.push_back(&app); }
    void PurgeApplication(TlnApplication& app) override { Purges.push_back(&app); }
    void ExploreApplication(TlnApplication& app) override { Explores.push_back(&app); }
    QString LauncherDirectory() const override {
        return LauncherDir.isEmpty() ? TShellServices::LauncherDirectory() : LauncherDir;
    }

protected:
    void ShowMessage(const QString& text) override { Messages << text; }
};

// A login that picks a company and a user as the dialog's OK does.
std::function<bool(TdmMain&)> LoginAs(const QString& company, const QString& user, const QString& pass = {});

class ShellFixture {
public:
    ShellFixture();
    ~ShellFixture();

    // Writes the per-installation file with a complete rsync account (or not), and the per-user values.
    void WriteSettings(bool completeAccount, bool offline = false, const QString& selectedCompany = {},
                       const QString& userName = {});
    void WriteCatalogue(const QByteArray& xml);
    void HoldKeys(Platform::KeyboardState state);

    // Creates the window (which runs the start-up).
    TfmMain2& Start();
    // Ends the run as the program does.
    void Shutdown();

    TestDir Dir;
    TFakeServices Services;
    TLauncherRun Run{Services};
    TfmMain2* Window = nullptr;
    QStringList Errors;
};

extern const QByteArray kTwoCompanies;
