#pragma once

// What the main window asks of the rest of the program: the data modules, the dialogs, the catalogue refresh,
// the launch and the commands on an application. The window calls nothing of these directly, so a test can
// stand in for any of them.

#include <QString>
#include <functional>
#include <memory>

class TLocalCopyStates;
class TSettings;
class TdmMain;
class TlnApplication;
struct TLaunchCommand;
class QUrl;
struct TSyncRequest;
namespace Trust {
class TTrust;
}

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
    // once that console has closed; at once in offline mode. Errors of the start reach the caller. With trust
    // on, the catalogue and its signature arrive in a staging folder and replace the pair in use only when
    // they pass the check; a refusal keeps the pair in use and is said in the message window.
    virtual void GetPostavke(TSettings& settings);
    // Reads the catalogue into the module. With trust on, the file is first checked against the signature
    // beside it; a refused file is not read (the module keeps what it holds, nothing at start-up) and the
    // message window says why.
    virtual void ReloadCompanies(TdmMain& main);
    // Brings the application's folder up to date in its own update console and starts the application when
    // that console closes, whatever the outcome; offline, or for a link, starts it at once. Returns as soon
    // as the update runs. Errors of the start reach the caller; then nothing is started. With trust on, the
    // folder's signed files are checked before the start, also offline; a refused folder is not started,
    // the message window says why, and its next update repairs it.
    virtual void RunApp(TlnApplication& app);
    // Deletes the application's local installation and says how that went.
    virtual void PurgeApplication(TlnApplication& app);
    // Shows the application's executable in the file manager.
    virtual void ExploreApplication(TlnApplication& app);

    // Starts one application now with the login state of this moment (the program-wide catalogue module).
    // A start that cannot happen is reported in the message window.
    void StartApplication(const QString& fileName, const QString& parameters);

    // What is known of each local copy, kept beside the program-wide settings' per-user file (in memory
    // only without settings). Null before the settings exist.
    TLocalCopyStates* LocalCopies();
    // Called after an update has recorded how it ended, so that the window can show it.
    void SetLocalCopiesChanged(std::function<void()> changed) { FLocalCopiesChanged = std::move(changed); }

    // The folder of the launcher's executable, whose name selects the catalogue on the server and which holds
    // the key file that turns trust on.
    virtual QString LauncherDirectory() const;

protected:
    // The operating system's side; tests record instead. False when nothing could open the address.
    virtual bool OpenWithDesktop(const QUrl& url);
    virtual void ShowInFileManager(const QString& file);
    // The modal message window "Poruka".
    virtual void ShowMessage(const QString& text);

private:
    // afterFailedUpdate: the update just before this start failed, which a missing file is then put down to.
    void Start(const QString& fileName, const QString& parameters, bool afterFailedUpdate);
    void OpenCommand(const TLaunchCommand& command, bool afterFailedUpdate);
    // With trust on, checks the application's folder before it starts; false when it is refused, which is
    // said and, when request is given (it names the sync that repairs the folder), marked for repair.
    // localFolder: where the copy's record is kept; program: the file about to be started or opened.
    bool TrustedToStart(const QString& folder, const TSyncRequest* request, const QString& localFolder,
                        const QString& program);
    // The signatures' check for the settings' user; null while trust is off.
    Trust::TTrust* TrustFor(const TSettings& settings);

    std::unique_ptr<TLocalCopyStates> FLocalCopies;
    QString FLocalCopiesFile;
    std::function<void()> FLocalCopiesChanged;
    std::unique_ptr<Trust::TTrust> FTrust;
    QString FTrustKey;
    bool FTrustLoaded = false;
};

// The messages of the local-installation commands; a refusal says why (Platform::RefusalMessage).
namespace LocalInstallText {
extern const QString NoInstallation; // "Aplikacija nema lokalnu instalaciju"
extern const QString Deleted;        // "Instalacija je obrisana"
} // namespace LocalInstallText

// What the user reads when a start cannot happen; each says what to do next. %1: the file, folder or link.
namespace LaunchText {
extern const QString MissingFile; // the file is not there, updating is on
extern const QString MissingAfterFailedUpdate;
extern const QString MissingOffline;  // the file is not there and updating is off
extern const QString CannotStart;     // an executable file that did not start
extern const QString NoOpenerForLink; // nothing opens the link
extern const QString NoOpenerForFile; // nothing opens the (non-executable) file
extern const QString NoFileManager;   // neither a file manager nor an opener for the folder
// %1: why the application's signed files were refused (names the file).
extern const QString NotTrusted;        // the next update repairs them
extern const QString NotTrustedOffline; // updating is off
} // namespace LaunchText

// What the user reads when the catalogue's signature does not hold.
namespace CatalogueTrustText {
// %1: the catalogue file, %2: why.
extern const QString FetchRefused;           // the catalogue in use stays
extern const QString FetchRefusedNoPrevious; // there is no catalogue in use
extern const QString OnDiskRefused;          // it is not read
} // namespace CatalogueTrustText
