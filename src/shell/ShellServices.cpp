#include "ShellServices.h"

#include "dmuMain.h"
#include "dmuSettings.h"
#include "frmAboutBox.h"
#include "frmLogin.h"
#include "frmRsyncSettings.h"

#include <QPointer>

namespace {
// The dialogs free themselves when they close; whatever is left after exec() is freed here.
template <class Dialog> bool ExecAndFree(Dialog* dialog) {
    QPointer<Dialog> guard(dialog);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    delete guard.data();
    return accepted;
}
} // namespace

TShellServices::TShellServices() = default;
TShellServices::~TShellServices() = default;

std::unique_ptr<TSettings> TShellServices::CreateSettings() {
    return std::make_unique<TSettings>();
}

std::unique_ptr<TdmMain> TShellServices::CreateCatalogue(TSettings& settings) {
    return std::make_unique<TdmMain>(settings);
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

void TShellServices::GetPostavke(TSettings&) {}

void TShellServices::RunApp(TlnApplication& app) {
    FRunRequests.push_back(&app);
}

void TShellServices::PurgeApplication(TlnApplication& app) {
    FPurgeRequests.push_back(&app);
}

void TShellServices::ExploreApplication(TlnApplication& app) {
    FExploreRequests.push_back(&app);
}
