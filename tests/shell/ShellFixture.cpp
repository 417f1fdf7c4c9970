/*
 * Builds a harness around the launcher's main window, with settings and catalogue files kept in a
 * temporary folder. A fake service layer records each service call and replays scripted dialog
 * results. The fixture points the fake at those files, sends error boxes into Errors and fixes the
 * keyboard state. Its destructor shuts the run down before undoing both hooks. Start hands over to
 * the run object, which creates the window, and Shutdown clears Window after ending the run.
 */
#include "ShellFixture.h"

#include "ExceptionGuard.h"
#include "OrvelanApp.h"
#include "dmuMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

// Function-local statics create the application object once per process and never delete it. Argc
// and argv are static because Qt keeps referring to them for the application's life.
void EnsureApplication() {
    static int argc = 1;
    static char name[] = "shell_tests";
    static char* argv[] = {name, nullptr};
    static TOrvelanApplication* app = new TOrvelanApplication(argc, argv);
    (void)app;
}

// Runs a nested event loop for 20 ms so queued and idle-time work executes. The loop is the
// timer's context object, so the quit is dropped if the loop is gone.
void RunIdle() {
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
}

// Creates the pictures folder if needed; a failed save is not reported, and the image is returned
// regardless.
QImage SavePicture(QWidget* window, const QString& name) {
    const QString path =
        QCoreApplication::applicationDirPath() + QStringLiteral("/pictures/") + name + QStringLiteral(".png");
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QImage image = window->grab().toImage();
    image.save(path);
    return image;
}

std::unique_ptr<TSettings> TFakeServices::CreateSettings() {
    // The call is recorded before BeforeSettings runs, so Calls lists it even when the hook
    // throws.
    Calls << "CreateSettings";
    if (BeforeSettings)
        BeforeSettings();
    return std::make_unique<TSettings>(Locations);
}

std::unique_ptr<TdmMain> TFakeServices::CreateCatalogue(TSettings& settings) {
    Calls << "CreateCatalogue";
    return std::make_unique<TdmMain>(settings, CatalogueFile);
}

bool TFakeServices::LoginDialog(TdmMain& main) {
    Calls << "Login";
    return OnLogin && OnLogin(main);
}

bool TFakeServices::RsyncParametersDialog(TSettings& settings) {
    Calls << "RsyncParameters";
    return OnRsyncParameters && OnRsyncParameters(settings);
}

// Captures by value, so the returned function stays valid after the caller's strings are gone; it
// always reports OK.
std::function<bool(TdmMain&)> LoginAs(const QString& company, const QString& user, const QString& pass) {
    return [=](TdmMain& main) {
        main.SetCompanyName(company);
        main.SetUser(user);
        main.SetPass(pass);
        return true;
    };
}

ShellFixture::ShellFixture() {
    EnsureApplication();
    Services.Locations.UserFile = Dir.File("config/Kalmo/Orvelan/postavke_lokalno.xml");
    Services.Locations.AppFile = Dir.File("install/settings.xml");
    Services.CatalogueFile = Dir.File("install/postavke.xml");
    // Error boxes land in Errors instead of being shown, and the keyboard reads as no keys held
    // until HoldKeys replaces the source.
    ExceptionGuard::SetErrorBoxHook([this](const QString& message) { Errors << message; });
    Platform::SetKeyboardStateSource([] { return Platform::KeyboardState{}; });
}

ShellFixture::~ShellFixture() {
    // Shutdown runs while the hooks are still set, so errors raised while the run ends are
    // recorded; only then are both reset.
    Shutdown();
    ExceptionGuard::SetErrorBoxHook({});
    Platform::SetKeyboardStateSource({});
}

void ShellFixture::WriteSettings(bool completeAccount, bool offline, const QString& selectedCompany,
                                 const QString& userName) {
    TSettings settings(Services.Locations);
    settings.SetRsyncServer(completeAccount ? "updates.example" : "");
    settings.SetRsyncModule(completeAccount ? "verdina" : "");
    settings.SetRsyncUserName(completeAccount ? "sync" : "");
    settings.SetRsyncPassword(completeAccount ? "rsync-secret" : "");
    settings.SetOfflineMode(offline);
    settings.SetSelectedCompany(selectedCompany);
    settings.SetUserName(userName);
    settings.SetFontSize(settings.FontSize() + 1); // the per-user file is written only when something changed
    settings.SetFontSize(10);
    // Ends the settings object as the program does, before a test's own run opens the same files.
    settings.DataModuleDestroy();
}

void ShellFixture::WriteCatalogue(const QByteArray& xml) {
    Dir.Write("install/postavke.xml", xml);
}

void ShellFixture::HoldKeys(Platform::KeyboardState state) {
    Platform::SetKeyboardStateSource([state] { return state; });
}

TfmMain2& ShellFixture::Start() {
    // Window points into the run object, so it is meaningful only until Shutdown.
    Window = &Run.Start();
    return *Window;
}

void ShellFixture::Shutdown() {
    Run.Shutdown();
    Window = nullptr;
}

// With its byte-order mark: without one the catalogue is read in the 8-bit code page.
const QByteArray kTwoCompanies = "\xEF\xBB\xBF"
                                 R"(<?xml version="1.0" encoding="UTF-8"?>
<postavke>
  <company>
    <firma>Alfa d.o.o.</firma>
    <udl>Provider=A</udl>
    <group>
      <grupa>Financije</grupa>
      <application><name>Knjiga</name><aplikacija>Apps\Ledger\ledger.exe</aplikacija></application>
      <application><name>Blagajna</name><aplikacija>Apps\Cash\cash.exe</aplikacija></application>
    </group>
    <group><grupa>Prazna</grupa></group>
  </company>
  <company>
    <firma>Beta d.d.</firma>
    <group>
      <grupa>Skladište</grupa>
      <application><name>Zalihe</name><aplikacija>Apps\Stock\stock.exe</aplikacija></application>
    </group>
    <group>
      <grupa>Prodaja</grupa>
      <application><name>Zalihe</name><aplikacija>Apps\Sales\stock.exe</aplikacija></application>
    </group>
  </company>
  <company><firma>Gama</firma></company>
</postavke>
)";
