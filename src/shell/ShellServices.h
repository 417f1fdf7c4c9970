#pragma once

// What the main window asks of the rest of the program: the data modules, the dialogs, the catalogue refresh
// and the commands on an application. The window calls nothing of these directly, so a test can stand in for
// any of them and the refresh and launch can grow here without touching the window.

#include <QString>
#include <memory>
#include <vector>

class TSettings;
class TdmMain;
class TlnApplication;
class QWidget;

class TShellServices {
public:
    TShellServices();
    virtual ~TShellServices();
    TShellServices(const TShellServices&) = delete;
    TShellServices& operator=(const TShellServices&) = delete;

    // The data modules, at their usual places (settings files, postavke.xml in the current folder).
    virtual std::unique_ptr<TSettings> CreateSettings();
    virtual std::unique_ptr<TdmMain> CreateCatalogue(TSettings& settings);

    // Modal dialogs; true when closed with OK.
    virtual bool LoginDialog(TdmMain& main);
    virtual bool RsyncParametersDialog(TSettings& settings);
    virtual void AboutDialog();

    // Fetches postavke.xml from the update server into the current folder and waits until that is over.
    // Not there yet: returns at once.
    virtual void GetPostavke(TSettings& settings);
    // Brings the application up to date, then starts it. Not there yet: only records the application.
    virtual void RunApp(TlnApplication& app);
    // Deletes the application's local installation. Not there yet: only records the application.
    virtual void PurgeApplication(TlnApplication& app);
    // Shows the application's executable in the file manager. Not there yet: only records the application.
    virtual void ExploreApplication(TlnApplication& app);

    // What the placeholders above were given, oldest first (not owned).
    const std::vector<const TlnApplication*>& RunRequests() const { return FRunRequests; }
    const std::vector<const TlnApplication*>& PurgeRequests() const { return FPurgeRequests; }
    const std::vector<const TlnApplication*>& ExploreRequests() const { return FExploreRequests; }

private:
    std::vector<const TlnApplication*> FRunRequests;
    std::vector<const TlnApplication*> FPurgeRequests;
    std::vector<const TlnApplication*> FExploreRequests;
};
