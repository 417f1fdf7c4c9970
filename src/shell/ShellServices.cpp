#include "ShellServices.h"

#include "AppLaunch.h"
#include "AppModules.h"
#include "FileManager.h"
#include "LocalInstall.h"
#include "SyncRequest.h"
#include "dmuMain.h"
#include "dmuSettings.h"
#include "frmAboutBox.h"
#include "frmConsole.h"
#include "frmLogin.h"
#include "frmMessage.h"
#include "frmRsyncSettings.h"
#include "lnClasses.h"
#include "platform.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

const QString LocalInstallText::NoInstallation = QStringLiteral("Aplikacija nema lokalnu instalaciju");
const QString LocalInstallText::Deleted = QStringLiteral("Instalacija je obrisana");

namespace {
// The dialogs free themselves when they close; whatever is left after exec() is freed here.
template <class Dialog> bool ExecAndFree(Dialog* dialog) {
    QPointer<Dialog> guard(dialog);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    delete guard.data();
    return accepted;
}

// Starts the console's synchronisation; a console whose start failed is freed and never calls back.
void RunConsole(TfmConsole* console) {
    try {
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
    if (settings.OfflineMode())
        return;
    const TSyncRequest request = CatalogueSyncRequest(settings, LauncherDirectory());
    RemoveStaleTemporaries(request);
    QEventLoop wait;
    // Set by the console's callback, which runs once the console has been freed.
    auto closed = std::make_shared<bool>(false);
    QPointer<QEventLoop> waiting(&wait);
    auto* console = new TfmConsole;
    request.ApplyTo(console->Session());
    console->SetMyOnClose([closed, waiting] {
        *closed = true;
        if (waiting)
            waiting->quit();
    });
    RunConsole(console);
    // The catalogue is read only after the console has gone. When the whole program is told to end, exec()
    // returns at once from then on (-1), so the wait gives up instead of spinning.
    while (!*closed) {
        if (wait.exec() < 0)
            break;
    }
}

void TShellServices::RunApp(TlnApplication& app) {
    // The catalogue is read only at start-up, so the name and parameters cannot change while the update runs.
    const QString fileName = app.FileName();
    const QString parameters = app.Parameters();
    auto start = [this, fileName, parameters] { StartApplication(fileName, parameters); };
    const TSettings* settings = ::Settings;
    if (!settings || settings->OfflineMode() || lnIsLink(fileName)) {
        start();
        return;
    }
    const TSyncRequest request = ApplicationSyncRequest(*settings, app);
    auto* console = new TfmConsole;
    request.ApplyTo(console->Session());
    console->SetMyOnClose(start);
    RunConsole(console);
}

void TShellServices::StartApplication(const QString& fileName, const QString& parameters) {
    const TdmMain* main = ::dmMain;
    if (!main)
        return; // the program is ending
    const TlnCompany* company = main->SelectedCompany();
    OpenCommand(MakeLaunchCommand(fileName, parameters, company ? company->UDL() : QString(), main->User(),
                                  main->Pass()));
}

void TShellServices::OpenCommand(const TLaunchCommand& command) {
    switch (command.How) {
    case TLaunchCommand::Kind::Program:
        Platform::StartProgram(command.Path, command.Arguments, command.WorkingFolder);
        break;
    case TLaunchCommand::Kind::Link:
        OpenWithDesktop(QUrl(command.Path));
        break;
    case TLaunchCommand::Kind::Document:
        OpenWithDesktop(QUrl::fromLocalFile(command.Path));
        break;
    }
}

void TShellServices::OpenWithDesktop(const QUrl& url) {
    Platform::OpenWithDesktop(url);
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
        ShowMessage(LocalInstallText::Deleted);
        break;
    }
}

void TShellServices::ExploreApplication(TlnApplication& app) {
    const QString path = ResolveFileName(app.FileName());
    if (lnIsLink(path) || !QFileInfo(FolderPart(path)).isDir()) {
        ShowMessage(LocalInstallText::NoInstallation);
        return;
    }
    ShowInFileManager(path);
}

void TShellServices::ShowInFileManager(const QString& file) {
    ShowItemInFileManager(file, [this](const QUrl& folder) { OpenWithDesktop(folder); });
}

void TShellServices::ShowMessage(const QString& text) {
    ShowMessageDialog(text);
}
