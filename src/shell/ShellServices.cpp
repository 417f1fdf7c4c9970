/*
 * Implements the services the main window uses: it creates the settings and catalogue modules,
 * runs the modal dialogs, fetches the catalogue, starts applications and carries out the
 * local-copy commands. The catalogue fetch and the application start both apply a TSyncRequest to
 * a new TfmConsole. A handler on the console's finished signal reads how the session ended, and
 * the close callback acts on that reading. The trust check and the local-copy records are loaded
 * lazily and cached. Each cache is rebuilt when the key it was built for changes. Every message to
 * the user passes through ShowMessage, and every desktop call passes through OpenWithDesktop.
 */
#include "ShellServices.h"

#include "AppLaunch.h"
#include "AppModules.h"
#include "CatalogueStaging.h"
#include "FileManager.h"
#include "LocalCopyState.h"
#include "LocalInstall.h"
#include "SyncRequest.h"
#include "Trust.h"
#include "dmuMain.h"
#include "dmuSettings.h"
#include "frmAboutBox.h"
#include "frmConsole.h"
#include "frmLogin.h"
#include "frmMessage.h"
#include "frmRsyncSettings.h"
#include "lnClasses.h"
#include "platform.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>
#include <optional>

const QString LocalInstallText::NoInstallation = QStringLiteral("Aplikacija nema lokalnu instalaciju");
const QString LocalInstallText::Deleted = QStringLiteral("Instalacija je obrisana");

// In OpenCommand, %1 is filled with the path in native separators; LaunchText::NoOpenerForLink is
// the only one that gets the address unchanged.
const QString LaunchText::MissingFile =
    QStringLiteral("Aplikacija se ne može pokrenuti: na ovom računalu nema datoteke\n%1\n\n"
                   "Pokušajte ponovo. Ako se poruka ponovi, javite se administratoru.");
const QString LaunchText::MissingAfterFailedUpdate =
    QStringLiteral("Aplikacija se ne može pokrenuti: ažuriranje nije uspjelo,\n"
                   "a na ovom računalu nema datoteke\n%1\n\n"
                   "Provjerite vezu s mrežom i pokušajte ponovo.\n"
                   "Ako se poruka ponovi, javite se administratoru.");
const QString LaunchText::MissingOffline =
    QStringLiteral("Aplikacija se ne može pokrenuti: na ovom računalu nema datoteke\n%1\n\n"
                   "Ažuriranje je isključeno, pa se aplikacija ne preuzima sa servera.\n"
                   "Uključite ažuriranje (izbornik programa, Rsync parametri...) i pokušajte ponovo.");
const QString LaunchText::CannotStart =
    QStringLiteral("Aplikacija se ne može pokrenuti: sustav ne može izvršiti datoteku\n%1\n\n"
                   "Javite se administratoru.");
const QString LaunchText::NoOpenerForLink =
    QStringLiteral("Poveznica se ne može otvoriti:\n%1\n\n"
                   "Na ovom računalu nema programa koji je otvara (na primjer web-preglednika).\n"
                   "Javite se administratoru.");
const QString LaunchText::NoOpenerForFile =
    QStringLiteral("Datoteka se ne može otvoriti:\n%1\n\n"
                   "Na ovom računalu nema programa koji je otvara. Javite se administratoru.");
const QString LaunchText::NoFileManager =
    QStringLiteral("Mapa se ne može prikazati:\n%1\n\n"
                   "Na ovom računalu nema upravitelja datoteka.\n"
                   "Otvorite mapu na drugi način ili se javite administratoru.");

const QString LaunchText::NotTrusted =
    QStringLiteral("Aplikacija se ne pokreće jer njezine datoteke nisu prošle provjeru potpisa:\n%1\n\n"
                   "Sljedeće ažuriranje vratit će ih sa servera: pokušajte ponovo.\n"
                   "Ako se poruka ponovi, javite se administratoru.");
const QString LaunchText::NotTrustedOffline =
    QStringLiteral("Aplikacija se ne pokreće jer njezine datoteke nisu prošle provjeru potpisa:\n%1\n\n"
                   "Ažuriranje je isključeno, pa se datoteke ne vraćaju sa servera.\n"
                   "Uključite ažuriranje (izbornik programa, Rsync parametri...) i pokušajte ponovo.");

const QString CatalogueTrustText::FetchRefused =
    QStringLiteral("Katalog %1 preuzet sa servera nije prihvaćen jer nije prošao provjeru potpisa:\n%2\n\n"
                   "Ostaje dosadašnji katalog. Javite se administratoru.");
const QString CatalogueTrustText::FetchRefusedNoPrevious =
    QStringLiteral("Katalog %1 preuzet sa servera nije prihvaćen jer nije prošao provjeru potpisa:\n%2\n\n"
                   "Na ovom računalu nema dosadašnjeg kataloga, pa je popis tvrtki prazan.\n"
                   "Javite se administratoru.");
const QString CatalogueTrustText::OnDiskRefused =
    QStringLiteral("Katalog %1 nije prihvaćen jer nije prošao provjeru potpisa:\n%2\n\n"
                   "Program ga ne čita, pa je popis tvrtki prazan. Javite se administratoru.");

namespace {
// The dialogs free themselves when they close; whatever is left after exec() is freed here.
template <class Dialog> bool ExecAndFree(Dialog* dialog) {
    // A dialog that freed itself during exec() nulls the guard, and deleting a null pointer does
    // nothing; deleting the raw pointer instead would free it twice.
    QPointer<Dialog> guard(dialog);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    delete guard.data();
    return accepted;
}

// Starts the console's synchronisation; a console whose start failed is freed and never calls back.
void RunConsole(TfmConsole* console) {
    try {
        // Rethrowing after the delete lets a start error reach the callers, as the header
        // promises, and no callback of the freed console is left to fire.
        console->Run();
    } catch (...) {
        delete console;
        throw;
    }
}
} // namespace

TShellServices::TShellServices() = default;
TShellServices::~TShellServices() = default;

std::unique_ptr<TSettings> TShellServices::CreateSettings() {
    return std::make_unique<TSettings>();
}

std::unique_ptr<TdmMain> TShellServices::CreateCatalogue(TSettings& settings) {
    // The index file's path is built from the per-user file's location and the catalogue's own
    // file name, and it is set before the module is handed out.
    auto main = std::make_unique<TdmMain>(settings);
    main->SetIndexFile(TdmMain::IndexFileFor(settings.Locations().UserFile, main->CatalogueFile()));
    return main;
}

bool TShellServices::LoginDialog(TdmMain& main) {
    return ExecAndFree(new TfmLogin(main));
}

bool TShellServices::RsyncParametersDialog(TSettings& settings) {
    return ExecAndFree(new TfmRsyncSettings(settings));
}

void TShellServices::AboutDialog() {
    ExecAndFree(new TfmAboutBox());
}

QString TShellServices::LauncherDirectory() const {
    return Platform::ExecutableDir();
}

void TShellServices::GetPostavke(TSettings& settings) {
    // Offline, the function returns before the trust is loaded, so no console is created and the
    // catalogue on disk stays as it is.
    if (settings.OfflineMode())
        return;
    Trust::TTrust* trust = TrustFor(settings);
    // A loaded trust selects the signed request, which also brings the signature. Without trust,
    // the plain request is used.
    const TSyncRequest request = trust ? SignedCatalogueSyncRequest(settings, LauncherDirectory())
                                       : CatalogueSyncRequest(settings, LauncherDirectory());
    // With trust, the fetch lands in a freshly prepared staging folder. Without it, the
    // temporaries left by an earlier run of the same request are removed first.
    if (trust)
        PrepareCatalogueStaging();
    else
        RemoveStaleTemporaries(request);
    // This local loop keeps this call waiting while the rest of the program goes on handling
    // events, the console included.
    QEventLoop wait;
    // Set by the console's callback, which runs once the console has been freed.
    auto closed = std::make_shared<bool>(false);
    // The finished handler sets this flag; it stays false for a console that never finishes its
    // session.
    auto clean = std::make_shared<bool>(false);
    // The flags are shared pointers and the loop is guarded because the close callback may run
    // after this function has already returned (when the wait gave up). The guard then reads null
    // and nothing on this stack is touched.
    QPointer<QEventLoop> waiting(&wait);
    auto* console = new TfmConsole;
    request.ApplyTo(console->Session());
    console->SetMyOnClose([closed, waiting] {
        *closed = true;
        if (waiting)
            waiting->quit();
    });
    // The console frees its session as it closes; how the run ended is read while both still exist.
    QObject::connect(console, &QDialog::finished, console, [console, clean] {
        const TSyncSession& session = console->Session();
        *clean = session.Finished() && !session.Stopped() && !session.Failed();
    });
    // A throw here leaves before the wait. Nothing is staged or installed, and the error reaches
    // the caller.
    RunConsole(console);
    // The catalogue is read only after the console has gone. When the whole program is told to end, exec()
    // returns at once from then on (-1), so the wait gives up instead of spinning.
    while (!*closed) {
        if (wait.exec() < 0)
            break;
    }
    // Without trust there is no staging to install or discard; the fetch's result stays as the
    // console left it.
    if (!trust)
        return;
    // What a fetch that failed or was cut off left is not even looked at.
    if (!*closed || !*clean) {
        DiscardCatalogueStaging();
        return;
    }
    const QString catalogue =
        QDir::toNativeSeparators(QFileInfo(QStringLiteral("postavke.xml")).absoluteFilePath());
    // This existence is read before the install, because a successful install would make the file
    // exist and hide whether there was a previous catalogue.
    const bool hadCatalogue = QFileInfo::exists(catalogue);
    try {
        // Only trust and file errors are reported here; the message window shows them and the call
        // returns normally. Any other exception reaches the caller.
        InstallStagedCatalogue(*trust);
    } catch (const Trust::ETrustError& e) {
        const QString& text =
            hadCatalogue ? CatalogueTrustText::FetchRefused : CatalogueTrustText::FetchRefusedNoPrevious;
        // The first argument fills %1 with the file, and the refusal's reason fills %2.
        ShowMessage(text.arg(catalogue, e.Message()));
    } catch (const EFileError& e) {
        ShowMessage(e.Message());
    }
}

void TShellServices::ReloadCompanies(TdmMain& main) {
    // The check follows the program-wide settings, not the module's own; without settings there is
    // no trust and the file is read unchecked.
    const TSettings* settings = ::Settings;
    Trust::TTrust* trust = settings ? TrustFor(*settings) : nullptr;
    const QFileInfo file(main.CatalogueFile());
    // A missing catalogue is read as none, with or without trust.
    if (trust && (file.exists() || file.isSymLink())) {
        try {
            CheckCatalogueOnDisk(*trust, main.CatalogueFile());
        } catch (const Trust::ETrustError& e) {
            ShowMessage(CatalogueTrustText::OnDiskRefused.arg(
                QDir::toNativeSeparators(file.absoluteFilePath()), e.Message()));
            // Returning before the reload leaves the module holding its previous companies, or
            // none at start-up.
            return;
        }
    }
    main.ReloadCompanies();
}

void TShellServices::RunApp(TlnApplication& app) {
    // The catalogue is read only at start-up, so the name and parameters cannot change while the update runs.
    const QString fileName = app.FileName();
    const QString parameters = app.Parameters();
    const TSettings* settings = ::Settings;
    // Links and starts made before the settings exist skip both the update and the trust check.
    if (!settings || lnIsLink(fileName)) {
        Start(fileName, parameters, false);
        return;
    }
    // This folder is the key under which the copy's record is kept; PurgeApplication forgets the
    // record under the same key.
    const QString folder = LocalFolder(fileName);
    if (settings->OfflineMode()) {
        if (TrustFor(*settings)) {
            // Offline nothing is synchronised; the request only names the sync that would repair the folder.
            std::optional<TSyncRequest> request;
            // Offline, a request that cannot be built is ignored. The check still runs, but a
            // refused folder then gets no repair mark.
            try {
                request = ApplicationSyncRequest(*settings, app);
            } catch (const Exception&) {
            }
            const QString destination = app.RSyncLocalDirectory();
            // An empty destination means the current folder, so "." is checked.
            if (!TrustedToStart(destination.isEmpty() ? QStringLiteral(".") : destination,
                                request ? &*request : nullptr, folder, ResolveFileName(fileName)))
                return;
        }
        Start(fileName, parameters, false);
        return;
    }
    // Online, a request that cannot be built throws before any console or record exists.
    const TSyncRequest request = ApplicationSyncRequest(*settings, app);
    // The finished handler sets this before the close callback reads it, since the callback runs
    // only after the console is freed.
    auto failed = std::make_shared<bool>(false);
    auto* console = new TfmConsole;
    request.ApplyTo(console->Session());
    // The request and the names are captured by value because the console is gone when this runs;
    // this services object must outlive the console.
    console->SetMyOnClose([this, fileName, parameters, failed, request, folder] {
        // The check follows every update outcome. A folder the update left unsigned is refused
        // here, even after a clean run.
        if (TrustedToStart(request.Destination, &request, folder, ResolveFileName(fileName)))
            Start(fileName, parameters, *failed);
    });
    // The console frees its session as it closes; how the run ended is read while both still exist.
    QObject::connect(console, &QDialog::finished, console, [this, console, folder, failed] {
        const TSyncSession& session = console->Session();
        TLocalCopyStates* copies = LocalCopies();
        // Without records or a finished session, the interrupted mark written before the run is
        // left standing.
        if (!copies || !session.Finished())
            return;
        // Stopped is tested first, so a stopped run that also failed is recorded as interrupted
        // and does not count as failed for the start.
        if (session.Stopped())
            copies->RecordInterrupted(folder, session.MarkFile());
        else if (session.Failed())
            copies->RecordFailed(folder, session.MarkFile());
        else
            copies->RecordSucceeded(folder, QDateTime::currentDateTimeUtc());
        *failed = session.Failed() && !session.Stopped();
        if (FLocalCopiesChanged)
            FLocalCopiesChanged();
    });
    // Until the run says how it ended: should the program end first, the copy counts as cut off.
    if (TLocalCopyStates* copies = LocalCopies())
        copies->RecordInterrupted(folder, console->Session().MarkFile());
    try {
        RunConsole(console);
    } catch (...) {
        if (TLocalCopyStates* copies = LocalCopies()) {
            // A console that could not start replaces the interrupted record with a failure that
            // has no mark.
            copies->RecordFailed(folder, QString());
            if (FLocalCopiesChanged)
                FLocalCopiesChanged();
        }
        throw;
    }
}

Trust::TTrust* TShellServices::TrustFor(const TSettings& settings) {
    const QString userFile = settings.Locations().UserFile;
    // The key joins the launcher folder and the user file with a newline; a change in either one
    // reloads the trust.
    const QString key = LauncherDirectory() + QLatin1Char('\n') + userFile;
    if (!FTrustLoaded || key != FTrustKey) {
        // A null result (trust off) is cached like any other. If LoadTrust throws, the flag stays
        // unset and the next call tries again.
        FTrust = LoadTrust(LauncherDirectory(), userFile);
        FTrustKey = key;
        FTrustLoaded = true;
    }
    return FTrust.get();
}

bool TShellServices::TrustedToStart(const QString& folder, const TSyncRequest* request,
                                    const QString& localFolder, const QString& program) {
    const TSettings* settings = ::Settings;
    Trust::TTrust* trust = settings ? TrustFor(*settings) : nullptr;
    if (!trust)
        return true;
    // The folder is made absolute from the current folder and cleaned: "." becomes the current
    // folder's path, and "apps/../x" becomes that path plus "/x".
    const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    try {
        trust->CheckApplication(path, program);
    } catch (const Trust::ETrustError& e) {
        if (request) {
            // The repair mark is recorded as a failed copy so that the next update repairs the
            // folder by content; this applies only when a request is known.
            const QString mark = MarkRepairByContent(*request);
            if (TLocalCopyStates* copies = LocalCopies()) {
                copies->RecordFailed(localFolder, mark);
                if (FLocalCopiesChanged)
                    FLocalCopiesChanged();
            }
        }
        // The settings cannot be null here, because a trust exists only when they do.
        ShowMessage((settings->OfflineMode() ? LaunchText::NotTrustedOffline : LaunchText::NotTrusted)
                        .arg(e.Message()));
        return false;
    }
    if (request)
        ForgetRepairByContent(*request);
    return true;
}

TLocalCopyStates* TShellServices::LocalCopies() {
    const TSettings* settings = ::Settings;
    if (!settings)
        return nullptr;
    const QString file = TLocalCopyStates::FileBeside(settings->Locations().UserFile);
    // A different per-user file starts a fresh set of records; the previous in-memory set is
    // dropped.
    if (!FLocalCopies || file != FLocalCopiesFile) {
        FLocalCopies = std::make_unique<TLocalCopyStates>(file);
        FLocalCopiesFile = file;
    }
    return FLocalCopies.get();
}

void TShellServices::StartApplication(const QString& fileName, const QString& parameters) {
    Start(fileName, parameters, false);
}

void TShellServices::Start(const QString& fileName, const QString& parameters, bool afterFailedUpdate) {
    // The login state is read when the start happens, so after an update it is the state at the
    // moment the console closed, not when the click came.
    const TdmMain* main = ::dmMain;
    if (!main)
        return; // the program is ending
    const TlnCompany* company = main->SelectedCompany();
    // No selected company gives an empty UDL, and the command is still built and opened.
    OpenCommand(MakeLaunchCommand(fileName, parameters, company ? company->UDL() : QString(), main->User(),
                                  main->Pass()),
                afterFailedUpdate);
}

void TShellServices::OpenCommand(const TLaunchCommand& command, bool afterFailedUpdate) {
    switch (command.How) {
    case TLaunchCommand::Kind::Program:
        // A program that the system cannot start is reported with its native path.
        if (!Platform::StartProgram(command.Path, command.Arguments, command.WorkingFolder))
            ShowMessage(LaunchText::CannotStart.arg(QDir::toNativeSeparators(command.Path)));
        break;
    case TLaunchCommand::Kind::Link:
        // A link's path is taken as a URL unchanged; other kinds go through QUrl::fromLocalFile.
        if (!OpenWithDesktop(QUrl(command.Path)))
            ShowMessage(LaunchText::NoOpenerForLink.arg(command.Path));
        break;
    case TLaunchCommand::Kind::Document:
        if (!QFileInfo::exists(command.Path)) {
            const bool offline = ::Settings && ::Settings->OfflineMode();
            // The failed update is the reason given first, then offline mode; the general message
            // is used only when neither applies.
            const QString& text = afterFailedUpdate ? LaunchText::MissingAfterFailedUpdate
                                  : offline         ? LaunchText::MissingOffline
                                                    : LaunchText::MissingFile;
            ShowMessage(text.arg(QDir::toNativeSeparators(command.Path)));
        } else if (!OpenWithDesktop(QUrl::fromLocalFile(command.Path))) {
            ShowMessage(LaunchText::NoOpenerForFile.arg(QDir::toNativeSeparators(command.Path)));
        }
        break;
    }
}

bool TShellServices::OpenWithDesktop(const QUrl& url) {
    return Platform::OpenWithDesktop(url);
}

void TShellServices::PurgeApplication(TlnApplication& app) {
    const TPurgeResult result = PurgeLocalInstallation(app.FileName());
    switch (result.Result) {
    case TPurgeResult::Outcome::NoInstallation:
        ShowMessage(LocalInstallText::NoInstallation);
        break;
    case TPurgeResult::Outcome::Refused:
        ShowMessage(result.Reason);
        break;
    case TPurgeResult::Outcome::Deleted:
        // Only a deletion forgets the copy's record; a refusal shows the reason it carries and
        // keeps the record.
        if (TLocalCopyStates* copies = LocalCopies()) {
            copies->Forget(LocalFolder(app.FileName()));
            if (FLocalCopiesChanged)
                FLocalCopiesChanged();
        }
        ShowMessage(LocalInstallText::Deleted);
        break;
    }
}

void TShellServices::ExploreApplication(TlnApplication& app) {
    const QString path = ResolveFileName(app.FileName());
    // A link, or a path whose folder is not a directory, counts as having no local installation.
    if (lnIsLink(path) || !QFileInfo(FolderPart(path)).isDir()) {
        ShowMessage(LocalInstallText::NoInstallation);
        return;
    }
    ShowInFileManager(path);
}

void TShellServices::ShowInFileManager(const QString& file) {
    // The callback receives the folder as a URL to open; when nothing opens it, the message names
    // that folder's local path.
    ShowItemInFileManager(file, [this](const QUrl& folder) {
        if (!OpenWithDesktop(folder))
            ShowMessage(LaunchText::NoFileManager.arg(QDir::toNativeSeparators(folder.toLocalFile())));
    });
}

void TShellServices::ShowMessage(const QString& text) {
    // A subclass overrides ShowMessage to intercept every message this class shows.
    ShowMessageDialog(text);
}
