// The installed launcher under a headless X server: it starts in its own folder, asks for the login, and
// its title then names company and user.

#include "TempDir.h"
#include "dmuSettings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>
#include <optional>

namespace {

struct Result {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

Result RunTool(const QString& program, const QStringList& args, const QProcessEnvironment& env = {}) {
    QProcess p;
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.start(program, args);
    Result r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        r.Err = "did not finish";
        return r;
    }
    r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    r.Err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    return r;
}

// A headless X server on a display it picks itself; stopped by its own PID.
class TXvfb {
public:
    bool Start() {
        FServer.setProgram(QStandardPaths::findExecutable("Xvfb"));
        FServer.setArguments({"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        FServer.start();
        if (!FServer.waitForStarted(10000))
            return false;
        const QDeadlineTimer deadline(15000);
        while (!FServer.canReadLine() && !deadline.hasExpired())
            FServer.waitForReadyRead(200);
        const QByteArray number = FServer.readLine().trimmed();
        if (number.isEmpty())
            return false;
        Display = ":" + QString::fromLatin1(number);
        return true;
    }
    ~TXvfb() {
        if (FServer.state() != QProcess::NotRunning) {
            FServer.terminate();
            if (!FServer.waitForFinished(5000))
                FServer.kill();
            FServer.waitForFinished();
        }
    }
    QString Display;

private:
    QProcess FServer;
};

// Asks xdotool until a window whose whole name matches appears; its id, or nothing by the deadline.
std::optional<QString> WaitForWindow(const QProcessEnvironment& env, const QString& namePattern, int ms) {
    const QDeadlineTimer deadline(ms);
    do {
        const Result r = RunTool("xdotool", {"search", "--onlyvisible", "--name", namePattern}, env);
        if (r.ExitCode == 0 && !r.Out.isEmpty())
            return r.Out.split('\n').first().trimmed();
        QThread::msleep(200);
    } while (!deadline.hasExpired());
    return std::nullopt;
}

QString ScreenshotDir() {
    const QString dir = QStringLiteral(ORVELAN_BUILD_DIR "/tests/e2e/screenshots");
    QDir().mkpath(dir);
    return dir;
}

void Screenshot(const QProcessEnvironment& env, const QString& name) {
    const QString file = ScreenshotDir() + "/" + name + ".png";
    QFile::remove(file);
    const Result r = RunTool("import", {"-window", "root", file}, env);
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
}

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

} // namespace

TEST(InstalledLauncher, StartsOfflineAsksForLoginAndShowsCompanyAndUserInItsTitle) {
    for (const char* tool : {"Xvfb", "xdotool", "import"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool << " is not installed";

    int argc = 1;
    char name[] = "e2e_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    TestDir dir;
    const QString prefix = dir.File("opt/orvelan");
    const Result install = RunTool(ORVELAN_CMAKE, {"--install", ORVELAN_BUILD_DIR, "--prefix", prefix});
    ASSERT_EQ(install.ExitCode, 0) << install.Out.toStdString() << install.Err.toStdString();
    for (const char* file : {"orvelan", "orvelanctl", "orvelan.desktop"})
        ASSERT_TRUE(QFile::exists(prefix + "/" + file)) << file;
    const QByteArray desktop = TestDir::Read(prefix + "/orvelan.desktop");
    EXPECT_TRUE(desktop.contains(("\nPath=" + prefix + "\n").toUtf8())) << desktop.toStdString();
    EXPECT_TRUE(desktop.contains(("\nExec=\"" + prefix + "/orvelan\"\n").toUtf8())) << desktop.toStdString();

    // A complete rsync account beside the program, offline mode for this user, a catalogue in the folder.
    const QString config = dir.File("config");
    {
        TSettingsLocations at{config + "/Kalmo/Orvelan/postavke_lokalno.xml", prefix + "/settings.xml"};
        TSettings settings(at);
        settings.SetRsyncServer("updates.example");
        settings.SetRsyncModule("verdina");
        settings.SetRsyncUserName("sync");
        settings.SetRsyncPassword("rsync-secret");
        settings.SetOfflineMode(true);
        settings.DataModuleDestroy();
    }
    dir.Write("opt/orvelan/postavke.xml", kCatalogue);

    TXvfb xvfb;
    ASSERT_TRUE(xvfb.Start());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", xvfb.Display);
    env.insert("XDG_CONFIG_HOME", config);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("ASAN_OPTIONS", "detect_leaks=0");

    QProcess launcher;
    launcher.setProcessEnvironment(env);
    launcher.setWorkingDirectory(prefix);
    launcher.start(prefix + "/orvelan", {});
    ASSERT_TRUE(launcher.waitForStarted(10000));

    const auto login = WaitForWindow(env, "^Prijava korisnika$", 60000);
    ASSERT_TRUE(login.has_value()) << launcher.readAllStandardError().toStdString();
    Screenshot(env, "login");
    EXPECT_EQ(RunTool("xdotool", {"windowfocus", "--sync", *login}, env).ExitCode, 0);
    EXPECT_EQ(RunTool("xdotool", {"type", "--delay", "60", "ana"}, env).ExitCode, 0);
    EXPECT_EQ(RunTool("xdotool", {"key", "Return"}, env).ExitCode, 0);

    const auto main = WaitForWindow(env, "^Alfa d\\.o\\.o\\. \\(ana\\)$", 60000);
    ASSERT_TRUE(main.has_value()) << launcher.readAllStandardError().toStdString();
    EXPECT_EQ(RunTool("xdotool", {"getwindowname", *main}, env).Out, "Alfa d.o.o. (ana)");
    QThread::msleep(500); // let the window finish painting before the picture is taken
    Screenshot(env, "main-window");

    EXPECT_EQ(launcher.state(), QProcess::Running);
    launcher.kill();
    launcher.waitForFinished(10000);
}
