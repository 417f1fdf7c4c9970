#pragma once

// What the main window asks of the rest of the program: the data modules, the dialogs, the catalogue refresh,
// the launch and the commands on an application. The window calls nothing of these directly, so a test can
// stand in for any of them.

#include <QString>
#include <memory>

class TSettings;
class TdmMain;
class TlnApplication;
struct TLaunchCommand;
class QUrl;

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

    // Fetches postavke.xml from the update server into the current folder in an update console and returns
    // once that console has closed; at once in offline mode. Errors of the start reach the caller.
    virtual void GetPostavke(TSettings& settings);
    // Brings the application's folder up to date in its own update console and starts the application when
    // that console closes, whatever the outcome; offline, or for a link, starts it at once. Returns as soon
    // as the update runs. Errors of the start reach the caller; then nothing is started.
    virtual void RunApp(TlnApplication& app);
    // Deletes the application's local installation and says how that went.
    virtual void PurgeApplication(TlnApplication& app);
    // Shows the application's executable in the file manager.
    virtual void ExploreApplication(TlnApplication& app);

    // Starts one application now with the login state of this moment (the program-wide catalogue module).
    void StartApplication(const QString& fileName, const QString& parameters);

    // The folder of the launcher's executable, whose name selects the catalogue on the server.
    virtual QString LauncherDirectory() const;

protected:
    // The operating system's side; tests record instead.
    virtual void OpenCommand(const TLaunchCommand& command);
    virtual void OpenWithDesktop(const QUrl& url);
    virtual void ShowInFileManager(const QString& file);
    // The modal message window "Poruka".
    virtual void ShowMessage(const QString& text);
};

// The messages of the local-installation commands; a refusal says why (Platform::RefusalMessage).
namespace LocalInstallText {
extern const QString NoInstallation; // "Aplikacija nema lokalnu instalaciju"
extern const QString Deleted;        // "Instalacija je obrisana"
} // namespace LocalInstallText
