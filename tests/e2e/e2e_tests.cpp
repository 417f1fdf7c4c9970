// The installed launcher under a headless X server: it starts in its own folder, asks for the login, and
// its title then names company and user.

#include "E2eSupport.h"
#include "MinisignTool.h"
#include "RsyncDaemon.h"
#include "TempDir.h"
#include "dmuSettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>
#include <optional>

#include <csignal>

namespace {

const QByteArray kCatalogue = "\xEF\xBB\xBF"
                              R"(<?xml version="1.0" encoding="UTF-8"?>
<postavke>
  <company>
    <firma>Alfa d.o.o.</firma>
    <udl>Provider=A</udl>
    <group>
      <grupa>Financije</grupa>
      <application><name>Glavna knjiga</name><aplikacija>Apps\Ledger\ledger.exe</aplikacija></application>
      <application><name>Blagajna</name><aplikacija>Apps\Cash\cash.exe</aplikacija></application>
    </group>
    <group>
      <grupa>Skladište</grupa>
      <application><name>Zalihe</name><aplikacija>Apps\Stock\stock.exe</aplikacija></application>
    </group>
  </company>
  <company><firma>Beta d.d.</firma></company>
</postavke>
)";

// The launcher installed into a temporary prefix, a catalogue in its folder, an X server to show it on.
class InstalledLauncher : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "dbus-daemon"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        const TToolResult install =
            RunTool(ORVELAN_CMAKE, {"--install", ORVELAN_BUILD_DIR, "--prefix", Prefix});
        ASSERT_EQ(install.ExitCode, 0) << install.Out.toStdString() << install.Err.toStdString();
        Dir.Write("opt/orvelan/postavke.xml", kCatalogue);
        ASSERT_TRUE(Desktop.Start());
        Env = Desktop.Env;
        Env.insert("XDG_CONFIG_HOME", Config);
        Env.insert("QT_QPA_PLATFORM", "xcb");
        Env.insert("ASAN_OPTIONS", "detect_leaks=0");
    }

    void TearDown() override {
        if (Launcher.state() != QProcess::NotRunning) {
            Launcher.kill();
            Launcher.waitForFinished(10000);
        }
    }

    // Offline mode for this user; a complete rsync account beside the program, or none at all.
    void WriteSettings(bool withAccount) {
        TSettingsLocations at{Config + "/Kalmo/Orvelan/postavke_lokalno.xml", Prefix + "/settings.xml"};
        TSettings settings(at);
        if (withAccount) {
            settings.SetRsyncServer("updates.example");
            settings.SetRsyncModule("verdina");
            settings.SetRsyncUserName("sync");
            settings.SetRsyncPassword("rsync-secret");
        }
        settings.SetOfflineMode(true);
        settings.DataModuleDestroy();
    }

    // Starts the test's rsync daemon with the launcher's catalogue folder and one application folder.
    void ServeFolders(TRsyncDaemon& daemon) {
        QString why;
        ASSERT_TRUE(daemon.Start(&why)) << why.toStdString();
        QDir().mkpath(daemon.UpdateRoot() + "/orvelan");
        QDir().mkpath(daemon.UpdateRoot() + "/Ledger");
    }

    // Updates on, from the test's rsync daemon; extraParameters: what rsync gets besides the daemon's port.
    void WriteDaemonAccount(const TRsyncDaemon& daemon, const QString& extraParameters = QString()) {
        TSettings settings({Config + "/Kalmo/Orvelan/postavke_lokalno.xml", Prefix + "/settings.xml"});
        settings.SetRsyncServer("127.0.0.1");
        settings.SetRsyncModule(daemon.Module());
        settings.SetRsyncUserName(daemon.User());
        settings.SetRsyncPassword(daemon.Password());
        settings.SetRsyncExtraParameters(QString(daemon.PortOption() + " " + extraParameters).trimmed());
    }

    // Logs in as "ana" without a password; the main window once it shows Alfa d.o.o.
    std::optional<QString> LogIn() {
        const auto login = WaitForWindow(Env, "^Prijava korisnika$", 60000);
        if (!login)
            return std::nullopt;
        RunTool("xdotool", {"windowfocus", "--sync", *login}, Env);
        RunTool("xdotool", {"type", "--delay", "40", "ana"}, Env);
        RunTool("xdotool", {"key", "Return"}, Env);
        return WaitForWindow(Env, "^Alfa d\\.o\\.o\\. \\(ana\\)$", 60000);
    }

    void StartLauncher() {
        Launcher.setProcessEnvironment(Env);
        Launcher.setWorkingDirectory(Prefix);
        // To a file: nobody reads a pipe while the test waits for windows, and a full one would stall it.
        Launcher.setStandardOutputFile(Dir.File("launcher.log"));
        Launcher.setStandardErrorFile(Dir.File("launcher.log"), QIODevice::Append);
        Launcher.start(Prefix + "/orvelan", {});
        ASSERT_TRUE(Launcher.waitForStarted(10000));
    }

    // What the launcher said and whether it still runs, for a failure message.
    std::string LauncherErrors() {
        Launcher.waitForFinished(0); // nobody ran the event loop: a launcher that ended is noticed here
        const QString state = Launcher.state() == QProcess::NotRunning
                                  ? QStringLiteral("ended with %1").arg(Launcher.exitCode())
                                  : QStringLiteral("running");
        return QString(state + " on " + Desktop.Display + ": " +
                       QString::fromLocal8Bit(TestDir::Read(Dir.File("launcher.log"))))
            .toStdString();
    }

    int argc = 1;
    char name[10] = "e2e_tests";
    char* argv[2] = {name, nullptr};
    QCoreApplication App{argc, argv};
    TestDir Dir;
    QString Prefix = Dir.File("opt/orvelan");
    QString Config = Dir.File("config");
    TDesktop Desktop;
    QProcessEnvironment Env;
    QProcess Launcher;
};

} // namespace

TEST_F(InstalledLauncher, InstallsProgramsAndDesktopEntryIntoOneFolder) {
    for (const char* file : {"orvelan", "orvelanctl", "orvelan.desktop"})
        EXPECT_TRUE(QFile::exists(Prefix + "/" + file)) << file;
    const QByteArray desktop = TestDir::Read(Prefix + "/orvelan.desktop");
    EXPECT_TRUE(desktop.contains(("\nPath=" + Prefix + "\n").toUtf8())) << desktop.toStdString();
    EXPECT_TRUE(desktop.contains(("\nExec=\"" + Prefix + "/orvelan\"\n").toUtf8())) << desktop.toStdString();
    const QString icon = QString::fromUtf8(desktop).section("\nIcon=", 1).section('\n', 0, 0);
    EXPECT_TRUE(QFile::exists(icon)) << icon.toStdString();
}

TEST_F(InstalledLauncher, StartsOfflineAsksForLoginAndShowsCompanyAndUserInItsTitle) {
    WriteSettings(true);
    StartLauncher();

    const auto login = WaitForWindow(Env, "^Prijava korisnika$", 60000);
    if (!login)
        Screenshot(Env, "login-missing");
    ASSERT_TRUE(login.has_value()) << LauncherErrors();
    Screenshot(Env, "login");
    EXPECT_EQ(RunTool("xdotool", {"windowfocus", "--sync", *login}, Env).ExitCode, 0);
    EXPECT_EQ(RunTool("xdotool", {"type", "--delay", "60", "ana"}, Env).ExitCode, 0);
    EXPECT_EQ(RunTool("xdotool", {"key", "Tab"}, Env).ExitCode, 0);
    EXPECT_EQ(RunTool("xdotool", {"type", "--delay", "60", "tajna-7"}, Env).ExitCode, 0);
    EXPECT_EQ(RunTool("xdotool", {"key", "Return"}, Env).ExitCode, 0);

    const auto main = WaitForWindow(Env, "^Alfa d\\.o\\.o\\. \\(ana\\)$", 60000);
    ASSERT_TRUE(main.has_value()) << LauncherErrors();
    EXPECT_EQ(RunTool("xdotool", {"getwindowname", *main}, Env).Out, "Alfa d.o.o. (ana)");
    QThread::msleep(500); // let the window finish painting before the picture is taken
    Screenshot(Env, "main-window");
    EXPECT_EQ(Launcher.state(), QProcess::Running);

    // "Izlaz", the last entry of the application menu behind the button at the top left.
    EXPECT_EQ(RunTool("xdotool", {"mousemove", "--window", *main, "14", "14", "click", "1"}, Env).ExitCode,
              0);
    QThread::msleep(300);
    Screenshot(Env, "application-menu");
    EXPECT_EQ(RunTool("xdotool", {"key", "Up", "Return"}, Env).ExitCode, 0);
    ASSERT_TRUE(Launcher.waitForFinished(30000)) << LauncherErrors();
    EXPECT_EQ(Launcher.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Launcher.exitCode(), 0) << LauncherErrors();

    // Company and user are kept for the next start; the password nowhere.
    const QByteArray user = TestDir::Read(Config + "/Kalmo/Orvelan/postavke_lokalno.xml");
    EXPECT_TRUE(user.contains("<SelectedCompany>Alfa d.o.o.</SelectedCompany>")) << user.toStdString();
    EXPECT_TRUE(user.contains("<UserName>ana</UserName>")) << user.toStdString();
    for (const QString& file :
         QStringList{Config + "/Kalmo/Orvelan/postavke_lokalno.xml", Prefix + "/settings.xml"})
        EXPECT_FALSE(TestDir::Read(file).contains("tajna-7")) << file.toStdString();
}

TEST_F(InstalledLauncher, FirstStartWithoutAccountAsksForParametersAndEndsSilentlyWhenCancelled) {
    WriteSettings(false);
    StartLauncher();

    const auto dialog = WaitForWindow(Env, "^Rsync parametri$", 60000);
    ASSERT_TRUE(dialog.has_value()) << LauncherErrors();
    Screenshot(Env, "rsync-parameters");
    EXPECT_EQ(RunTool("xdotool", {"windowfocus", "--sync", *dialog}, Env).ExitCode, 0);
    EXPECT_EQ(RunTool("xdotool", {"key", "Escape"}, Env).ExitCode, 0);

    // An error box would hold the program open; it ends on its own instead.
    ASSERT_TRUE(Launcher.waitForFinished(30000)) << LauncherErrors();
    EXPECT_EQ(Launcher.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Launcher.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(Prefix + "/settings.xml"));
}

TEST_F(InstalledLauncher, EndedBySigtermDuringAnUpdateItStopsRsyncStartsNothingAndKeepsItsSettings) {
    TRsyncDaemon daemon;
    ASSERT_NO_FATAL_FAILURE(ServeFolders(daemon));
    const QString update = daemon.UpdateRoot();
    Dir.Write("server/postavke.xml",
              R"(<postavke><company><firma>Alfa d.o.o.</firma><group><grupa>Financije</grupa>
<application><name>Glavna knjiga</name><aplikacija>Apps\Ledger\ledger</aplikacija>
<rsync><remotedirectory>Ledger/</remotedirectory></rsync></application></group></company></postavke>)");
    ASSERT_TRUE(QFile::copy(Dir.File("server/postavke.xml"), update + "/orvelan/postavke.xml"));
    ASSERT_TRUE(QFile::copy(ORVELAN_DEMO_APP, update + "/Ledger/ledger"));
    Dir.Write("server/big.dat", QByteArray(4 << 20, 'b'));
    ASSERT_TRUE(QFile::copy(Dir.File("server/big.dat"), update + "/Ledger/big.dat"));
    // Slow enough that the update still runs when the signal comes.
    WriteDaemonAccount(daemon, "--bwlimit=100");
    Env.insert("ORVELAN_DEMO_RECORD", "started.txt");
    Env.insert("ORVELAN_DEMO_EXIT", "1");
    StartLauncher();

    const auto main = LogIn();
    ASSERT_TRUE(main.has_value()) << LauncherErrors();
    RunTool("xdotool", {"mousemove", "--window", *main, "90", "171", "click", "1"}, Env);
    ASSERT_TRUE(WaitForWindow(Env, "uriranje aplikacije$", 30000).has_value()) << LauncherErrors();
    const QString destination = Prefix + "/Apps/Ledger";
    for (int i = 0;
         i < 100 && QDir(destination).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); ++i)
        QThread::msleep(100);
    QThread::msleep(500);

    // What a session's end sends every program.
    ASSERT_EQ(::kill(static_cast<pid_t>(Launcher.processId()), SIGTERM), 0);
    ASSERT_TRUE(Launcher.waitForFinished(20000)) << LauncherErrors();
    EXPECT_EQ(Launcher.exitStatus(), QProcess::NormalExit) << LauncherErrors();
    EXPECT_EQ(Launcher.exitCode(), 0) << LauncherErrors();

    // No rsync of this run goes on: every process that names the daemon's port is the daemon itself.
    const auto rsyncClients = [&] {
        int clients = 0;
        for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
            QFile file("/proc/" + pid + "/cmdline");
            const QByteArray cmdline = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            if (cmdline.contains(daemon.PortOption().toUtf8()) && !cmdline.contains("--daemon"))
                ++clients;
        }
        return clients;
    };
    for (int i = 0; i < 50 && rsyncClients() > 0; ++i)
        QThread::msleep(100);
    EXPECT_EQ(rsyncClients(), 0);
    EXPECT_FALSE(QFile::exists(destination + "/started.txt"))
        << "the application waiting for the update starts not";
    EXPECT_TRUE(TestDir::Read(Config + "/Kalmo/Orvelan/postavke_lokalno.xml")
                    .contains("<SelectedCompany>Alfa d.o.o.</SelectedCompany>"));
    EXPECT_EQ(QDir(Config + "/Kalmo/Orvelan/incomplete").entryList(QDir::Files).size(), 1)
        << "the cut update is marked for repair";
}

TEST_F(InstalledLauncher, ATamperedFileFromTheServerIsRefusedAtStartAndRepairedOnceTheServerHasItBack) {
    TRsyncDaemon daemon;
    ASSERT_NO_FATAL_FAILURE(ServeFolders(daemon));
    const QString update = daemon.UpdateRoot();
    // The administrator's key beside the program; the publisher signs the catalogue and the application.
    const MinisignKey key(Dir.File("izdavac"), "kljuc");
    ASSERT_TRUE(QFile::copy(key.PublicFile(), Prefix + "/postavke.pub"));
    Dir.Write("server/postavke.xml",
              R"(<postavke><company><firma>Alfa d.o.o.</firma><group><grupa>Financije</grupa>
<application><name>Glavna knjiga</name><aplikacija>Apps\Ledger\ledger</aplikacija>
<rsync><remotedirectory>Ledger/</remotedirectory></rsync></application></group></company></postavke>)");
    ASSERT_TRUE(QFile::copy(Dir.File("server/postavke.xml"), update + "/orvelan/postavke.xml"));
    key.Sign(update + "/orvelan/postavke.xml", "version=1");
    ASSERT_TRUE(QFile::copy(ORVELAN_DEMO_APP, update + "/Ledger/ledger"));
    const QString served = update + "/Ledger/podaci.dat";
    const QByteArray original = "izvorni podaci";
    ASSERT_TRUE(QFile::copy(Dir.Write("server/podaci.dat", original), served));
    const TToolResult publish = RunTool(Prefix + "/orvelanctl", {"publish", "manifest", update + "/Ledger"});
    ASSERT_EQ(publish.ExitCode, 0) << publish.Err.toStdString();
    key.Sign(update + "/Ledger/.orvelan-manifest", "version=1");
    const QDateTime signedTime = QFileInfo(served).lastModified();

    // Changed on the server after it was signed, with a later time.
    const QByteArray tampered = "podmetnuti podaci";
    {
        QFile f(served);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(tampered);
        ASSERT_TRUE(f.setFileTime(signedTime.addSecs(3600), QFileDevice::FileModificationTime));
    }
    WriteDaemonAccount(daemon);
    Env.insert("ORVELAN_DEMO_RECORD", "started.txt");
    Env.insert("ORVELAN_DEMO_EXIT", "1");
    StartLauncher();

    const auto main = LogIn();
    ASSERT_TRUE(main.has_value()) << LauncherErrors();
    EXPECT_TRUE(QFile::exists(Prefix + "/postavke.xml.minisig"))
        << "the signature stays beside the catalogue";

    // The first click mirrors the changed file, and the check refuses it.
    RunTool("xdotool", {"mousemove", "--window", *main, "90", "171", "click", "1"}, Env);
    const auto refusal = WaitForWindow(Env, "^Poruka$", 60000);
    ASSERT_TRUE(refusal.has_value()) << LauncherErrors();
    QThread::msleep(500); // let the window finish painting before the picture is taken
    Screenshot(Env, "signature-refused");
    const QString destination = Prefix + "/Apps/Ledger";
    EXPECT_EQ(TestDir::Read(destination + "/podaci.dat"), tampered);
    EXPECT_FALSE(QFile::exists(destination + "/started.txt")) << "a refused application is not started";
    EXPECT_EQ(QDir(Config + "/Kalmo/Orvelan/incomplete")
                  .entryList(QDir::Files)
                  .filter(QRegularExpression("^[0-9a-f]{32}$"))
                  .size(),
              1)
        << "the refused folder is marked for repair";
    RunTool("xdotool", {"windowfocus", "--sync", *refusal}, Env);
    RunTool("xdotool", {"key", "Return"}, Env);

    // The server has the signed file back, with the time it had when it was signed: older than the copy.
    {
        QFile f(served);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(original);
        ASSERT_TRUE(f.setFileTime(signedTime, QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(WaitForWindow(Env, "^Alfa d\\.o\\.o\\. \\(ana\\)$", 10000).has_value());
    RunTool("xdotool", {"mousemove", "--window", *main, "90", "171", "click", "1"}, Env);
    QDeadlineTimer deadline(60000);
    while (!QFile::exists(destination + "/started.txt") && !deadline.hasExpired())
        QThread::msleep(100);
    EXPECT_TRUE(QFile::exists(destination + "/started.txt")) << LauncherErrors();
    EXPECT_EQ(TestDir::Read(destination + "/podaci.dat"), original);
    ASSERT_EQ(::kill(static_cast<pid_t>(Launcher.processId()), SIGTERM), 0);
    ASSERT_TRUE(Launcher.waitForFinished(20000)) << LauncherErrors();
}
