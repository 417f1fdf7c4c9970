// scripts/demo without a display: it installs this build into a demo folder, serves the catalogue and three
// applications from a real rsync daemon, and under Xvfb logs in, clicks "Glavna knjiga" and takes
// screenshots. The started demo application records its working folder and arguments.

#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

TEST(Demo, FetchesTheCatalogueLogsInSyncsAndStartsTheClickedApplication) {
    for (const char* tool : {"Xvfb", "xdotool", "import", "rsync"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    TestDir dir;
    const QString demo = dir.File("demo");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("ORVELAN_DEMO_DIR", demo);
    env.insert("ORVELAN_DEMO_BUILD_DIR", ORVELAN_BUILD_DIR);
    env.insert("ORVELAN_DEMO_HEADLESS", "1");
    env.insert("ASAN_OPTIONS", "detect_leaks=0");

    QProcess script;
    script.setProcessEnvironment(env);
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(ORVELAN_DEMO_SCRIPT, {});
    ASSERT_TRUE(script.waitForFinished(300000));
    const std::string output = script.readAll().toStdString();
    ASSERT_EQ(script.exitStatus(), QProcess::NormalExit) << output;
    ASSERT_EQ(script.exitCode(), 0) << output;

    // The catalogue came from the daemon, the application's folder too, and then it was started.
    const QString update = demo + "/server/module/Merged/Update";
    EXPECT_EQ(TestDir::Read(demo + "/install/Orvelan/postavke.xml"),
              TestDir::Read(update + "/Orvelan/postavke.xml"));
    EXPECT_EQ(TestDir::Read(demo + "/install/Knjiga/podaci.dat"),
              TestDir::Read(update + "/Knjiga/podaci.dat"));
    const QStringList started =
        QString::fromUtf8(TestDir::Read(demo + "/started-with.txt")).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(started,
              QStringList({"cwd=" + QFileInfo(demo + "/install/Knjiga").canonicalFilePath(), "arg=-modul=GK",
                           "arg=-godina=2026", "arg=-udl=Provider=SQLOLEDB;Server=127.0.0.1;Database=JADRAN",
                           "arg=-user=ana", "arg=-pass=Zaporka-1"}))
        << output;
    EXPECT_FALSE(QFileInfo::exists(demo + "/install/Blagajna")); // only the clicked one was synchronised

    // The rsync password stays in settings.xml and the secrets file.
    const QByteArray secret = TestDir::Read(demo + "/server/rsyncd.secrets").trimmed().split(':').last();
    ASSERT_FALSE(secret.isEmpty());
    EXPECT_FALSE(QByteArray::fromStdString(output).contains(secret));
    EXPECT_FALSE(TestDir::Read(demo + "/launcher.log").contains(secret));

    // The daemon went with the launcher: it removes its pid file when it ends, and its port is closed.
    EXPECT_FALSE(QFileInfo::exists(demo + "/server/rsyncd.pid"));
    const QString portText = QString::fromStdString(output).section("127.0.0.1:", 1).section(' ', 0, 0);
    ASSERT_GT(portText.toInt(), 0) << output;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(portText.toInt()));
    EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);

    const QString kept = QStringLiteral(ORVELAN_BUILD_DIR "/tests/e2e/screenshots/demo");
    QDir().mkpath(kept);
    for (const char* name : {"login", "main-window", "update-console", "demo-application"}) {
        const QString file = demo + "/screenshots/" + name + ".png";
        ASSERT_TRUE(QFile::exists(file)) << name;
        EXPECT_TRUE(TestDir::Read(file).startsWith("\x89PNG")) << name;
        QFile::remove(kept + "/" + name + ".png");
        QFile::copy(file, kept + "/" + name + ".png");
    }
}
