// The Debian package that scripts/package built (its path in ORVELAN_PACKAGE): what it holds, and the
// launcher unpacked from it as dpkg would, run by an ordinary user against a real rsync daemon under Xvfb.

#include "E2eSupport.h"
#include "RsyncDaemon.h"
#include "TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSize>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kInstalled = QStringLiteral("/opt/orvelan");
// Used both for chown of the home folder and as the owner the work folder must have; it is the
// same number passed to setpriv as --reuid and --regid below.
constexpr uint kNobody = 65534;

// Empty when the variable is unset, which makes SetUp skip every test of the fixture.
QString PackagePath() {
    return qEnvironmentVariable("ORVELAN_PACKAGE");
}

// Width and height from a PNG file's header.
QSize PngSize(const QByteArray& png) {
    // A PNG starts with an 8-byte signature and then the IHDR chunk, whose width sits at byte 16
    // and height at byte 20, so 24 bytes are needed; otherwise an invalid QSize comes back, which
    // never equals QSize(size, size).
    if (!png.startsWith("\x89PNG") || png.size() < 24)
        return {};
    // Reads four bytes big-endian; the uchar casts keep bytes of 0x80 and above from being
    // sign-extended before the shifts.
    const auto be32 = [&](int at) {
        return (uchar(png[at]) << 24) | (uchar(png[at + 1]) << 16) | (uchar(png[at + 2]) << 8) |
               uchar(png[at + 3]);
    };
    // For a 48x48 icon both offsets hold 00 00 00 30, giving QSize(48, 48).
    return QSize(be32(16), be32(20));
}

class Package : public ::testing::Test {
protected:
    // A named package that does not exist is a failure, not a skip.
    void SetUp() override {
        if (PackagePath().isEmpty())
            GTEST_SKIP()
                << "no package to check: scripts/test builds one with scripts/package and names it in "
                   "ORVELAN_PACKAGE";
        ASSERT_TRUE(QFile::exists(PackagePath())) << PackagePath().toStdString();
    }

    // dpkg-deb's listing of the package: path -> "mode owner" (and " -> target" for a link).
    QMap<QString, QString> Contents() {
        // Each listing line is tar-like: mode, owner/group, size, date, time, path, and for a link
        // "->" and its target.
        const TToolResult r = RunTool("dpkg-deb", {"--contents", PackagePath()});
        // EXPECT rather than ASSERT because this function returns a value; a failed listing is
        // reported and whatever was printed is still parsed.
        EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
        QMap<QString, QString> entries;
        for (const QString& line : r.Out.split('\n', Qt::SkipEmptyParts)) {
            // simplified() folds the column padding to single spaces, so f[0] is the mode, f[1]
            // the owner, f[5] the path and f[7] a link's target.
            const QStringList f = line.simplified().split(' ');
            if (f.size() < 6)
                continue;
            QString path = f[5];
            path.remove(0, 1); // "./opt/..." -> "/opt/..."
            // Directories are listed with a trailing slash; chopping it makes keys plain paths,
            // while the root "/" (from "./") stays as it is.
            if (path.size() > 1 && path.endsWith('/'))
                path.chop(1);
            // A link "./usr/bin/orvelanctl -> /opt/orvelan/orvelanctl" becomes "lrwxrwxrwx
            // root/root -> /opt/orvelan/orvelanctl", the value checked in the first test.
            entries[path] = f[0] + " " + f[1] + (f.size() > 7 ? " -> " + f[7] : QString());
        }
        return entries;
    }

    // argc and argv are declared before App so they are built first and outlive the application,
    // which keeps referring to them; the 20-byte buffer holds the 17-character name and its
    // terminator.
    int argc = 1;
    char name[20] = "package_e2e_tests";
    char* argv[2] = {name, nullptr};
    QCoreApplication App{argc, argv};
    TestDir Dir;
};

} // namespace

TEST_F(Package, HoldsTheProgramsTheMenuEntryTheIconsAndTheDocumentsAndNothingElse) {
    // ORVELAN_VERSION is a string literal joined to the two around it at compile time.
    EXPECT_EQ(QFileInfo(PackagePath()).fileName(), "orvelan_" ORVELAN_VERSION "_amd64.deb");

    const QMap<QString, QString> entries = Contents();
    QStringList files;
    // QMap iterates in key order, so files comes out sorted by path; the expected list below is
    // written in that character order, which is why "128x128" precedes "48x48".
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        EXPECT_TRUE(it.value().contains(" root/root"))
            << it.key().toStdString() << ": " << it.value().toStdString();
        // Directories only need the 0755 mode; every other entry, links included, is collected as
        // a file.
        if (it.value().startsWith('d')) {
            EXPECT_TRUE(it.value().startsWith("drwxr-xr-x")) << it.key().toStdString();
        } else {
            files << it.key();
        }
    }
    const QString icons = "/usr/share/icons/hicolor/";
    // Both sides are joined into one string so a failure prints the whole expected and actual
    // lists.
    EXPECT_EQ(files.join('\n').toStdString(),
              QStringList({"/opt/orvelan/orvelan", "/opt/orvelan/orvelanctl", "/usr/bin/orvelanctl",
                           "/usr/share/applications/orvelan.desktop", "/usr/share/doc/orvelan/changelog.gz",
                           "/usr/share/doc/orvelan/copyright", icons + "128x128/apps/orvelan.png",
                           icons + "256x256/apps/orvelan.png", icons + "48x48/apps/orvelan.png",
                           icons + "64x64/apps/orvelan.png", icons + "scalable/apps/orvelan.svg",
                           "/usr/share/lintian/overrides/orvelan"})
                  .join('\n')
                  .toStdString())
        << "no settings.xml, nothing else";
    for (const char* program : {"/opt/orvelan/orvelan", "/opt/orvelan/orvelanctl"})
        EXPECT_TRUE(entries.value(program).startsWith("-rwxr-xr-x")) << program;
    EXPECT_EQ(entries.value("/usr/bin/orvelanctl"), "lrwxrwxrwx root/root -> /opt/orvelan/orvelanctl");
    for (const QString& file : files) {
        // The programs and the link are checked above with their own modes; everything else is
        // data and must be 0644.
        if (!file.startsWith("/opt/") && !file.startsWith("/usr/bin/")) {
            EXPECT_TRUE(entries.value(file).startsWith("-rw-r--r--")) << file.toStdString();
        }
    }

    // What dpkg is told: the dependencies of the programs, rsync, and Qt's translations; no scripts.
    const TToolResult fields = RunTool("dpkg-deb", {"--field", PackagePath()});
    // The Package field may be the very first line, where no newline precedes it.
    EXPECT_TRUE(fields.Out.contains("\nPackage: orvelan") || fields.Out.startsWith("Package: orvelan"));
    // The text after "Depends: " up to the end of its line; without such a field it is empty and
    // every check below fails.
    const QString depends = fields.Out.section("Depends: ", 1).section('\n', 0, 0);
    for (const char* dependency : {"rsync", "libc6", "libqt6core6", "libqt6widgets6", "libstdc++6"})
        EXPECT_TRUE(depends.contains(dependency)) << dependency << " in " << depends.toStdString();
    EXPECT_TRUE(fields.Out.contains("Recommends: qt6-translations-l10n")) << fields.Out.toStdString();
    EXPECT_TRUE(fields.Out.contains("Description: ")) << fields.Out.toStdString();
    // With sh -c the first argument after the script becomes $0, so the package path reaches
    // dpkg-deb without being quoted into the script.
    const TToolResult control =
        RunTool("sh", {"-c", "dpkg-deb --ctrl-tarfile \"$0\" | tar -t", PackagePath()});
    QStringList controlFiles = control.Out.split('\n', Qt::SkipEmptyParts);
    // tar lists the control archive's root as "./"; dropping it and sorting leaves exactly the
    // control files, and only control and md5sums means no maintainer scripts.
    controlFiles.removeAll("./");
    controlFiles.sort();
    EXPECT_EQ(controlFiles.join(' ').toStdString(), "./control ./md5sums");

    // The files themselves: a valid menu entry, icons of the sizes their folders name, stripped programs.
    const QString root = Dir.File("root");
    ASSERT_EQ(RunTool("dpkg-deb", {"--extract", PackagePath(), root}).ExitCode, 0);
    const QString desktop = root + "/usr/share/applications/orvelan.desktop";
    const TToolResult valid = RunTool("desktop-file-validate", {desktop});
    EXPECT_EQ(valid.ExitCode, 0) << valid.Out.toStdString() << valid.Err.toStdString();
    // The empty-output check catches any message desktop-file-validate prints while still exiting
    // with 0.
    EXPECT_TRUE(valid.Out.isEmpty()) << valid.Out.toStdString();
    const QString entry = QString::fromUtf8(TestDir::Read(desktop));
    EXPECT_TRUE(entry.contains("\nExec=\"/opt/orvelan/orvelan\"\n")) << entry.toStdString();
    EXPECT_TRUE(entry.contains("\nIcon=orvelan\n")) << entry.toStdString();
    // "%1x%1" fills both places with the same number, e.g. "48x48/apps/orvelan.png".
    for (const int size : {48, 64, 128, 256})
        EXPECT_EQ(PngSize(TestDir::Read(root + icons + QString("%1x%1/apps/orvelan.png").arg(size))),
                  QSize(size, size));
    EXPECT_TRUE(TestDir::Read(root + icons + "scalable/apps/orvelan.svg").contains("<svg"));
    for (const char* program : {"/opt/orvelan/orvelan", "/opt/orvelan/orvelanctl"}) {
        const TToolResult sections = RunTool("readelf", {"--section-headers", root + program});
        // A binary without a .symtab section header is taken as stripped.
        EXPECT_FALSE(sections.Out.contains(".symtab")) << program << " is not stripped";
    }

    // Debian's own check.
    const TToolResult lintian = RunTool("lintian", {"--fail-on", "error", PackagePath()});
    // --fail-on error makes lintian's exit code nonzero only for error-level findings.
    EXPECT_EQ(lintian.ExitCode, 0) << lintian.Out.toStdString() << lintian.Err.toStdString();
}

TEST_F(Package, AnOrdinaryUserFetchesLogsInSyncsAndStartsInAWorkFolderOfTheirOwn) {
    // setpriv can change to another user only when this process runs as root.
    if (::geteuid() != 0)
        GTEST_SKIP()
            << "running the launcher as an ordinary user needs root, to switch to that user with setpriv";
    for (const char* tool : {"Xvfb", "xdotool", "dbus-daemon", "setpriv", "rsync"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool << " is not installed";

    // Unpacked as dpkg unpacks it: owned by root, the installation folder not writable by the user.
    ASSERT_EQ(::chmod(QFile::encodeName(Dir.Path()).constData(), 0755), 0);
    const QString root = Dir.File("root");
    // Extracting as root leaves root as owner of every unpacked file, as dpkg would.
    ASSERT_EQ(RunTool("dpkg-deb", {"--extract", PackagePath(), root}).ExitCode, 0);
    const QString installed = root + kInstalled;

    // The server: the catalogue in the folder named after the installation folder, one application.
    TRsyncDaemon daemon;
    QString why;
    ASSERT_TRUE(daemon.Start(&why)) << why.toStdString();
    // The byte-order mark and declaration are part of what the server serves, and the user's copy
    // is compared with it byte for byte at the end.
    const QByteArray catalogue = "\xEF\xBB\xBF"
                                 R"(<?xml version="1.0" encoding="UTF-8"?>
<postavke>
  <company>
    <firma>Alfa d.o.o.</firma>
    <udl>Provider=A</udl>
    <group>
      <grupa>Financije</grupa>
      <application><name>Glavna knjiga</name><aplikacija>Knjiga\knjiga</aplikacija>
        <parameters>-modul=GK</parameters><rsync><remotedirectory>Knjiga/</remotedirectory></rsync></application>
    </group>
  </company>
</postavke>
)";
    const QString update = daemon.UpdateRoot();
    Dir.Write("server/postavke.xml", catalogue);
    // The catalogue folder on the server bears the name of the installation folder, "orvelan".
    QDir().mkpath(update + "/orvelan");
    ASSERT_TRUE(QFile::copy(Dir.File("server/postavke.xml"), update + "/orvelan/postavke.xml"));
    QDir().mkpath(update + "/Knjiga");
    ASSERT_TRUE(QFile::copy(ORVELAN_DEMO_APP, update + "/Knjiga/knjiga"));
    Dir.Write("server/podaci.dat", QByteArray(300000, 'p'));
    ASSERT_TRUE(QFile::copy(Dir.File("server/podaci.dat"), update + "/Knjiga/podaci.dat"));

    // The administrator writes the installation's account, under a strict umask.
    QProcessEnvironment admin = QProcessEnvironment::systemEnvironment();
    // A configuration folder of the test's own, so the administrator run writes no user settings
    // into the real home.
    admin.insert("XDG_CONFIG_HOME", Dir.File("admin-config"));
    // The shell sets umask 077 and then execs orvelanctl with the remaining arguments; the 0644
    // check below shows settings.xml ends up readable by all even under that umask.
    const TToolResult set =
        RunTool("sh",
                {"-c", "umask 077; exec \"$0\" \"$@\"", installed + "/orvelanctl", "settings", "set",
                 "RsyncServer=127.0.0.1", "RsyncModule=" + daemon.Module(), "RsyncUserName=" + daemon.User(),
                 "RsyncPassword=" + daemon.Password(), "RsyncExtraParameters=" + daemon.PortOption()},
                admin);
    ASSERT_EQ(set.ExitCode, 0) << set.Out.toStdString() << set.Err.toStdString();
    EXPECT_EQ(QFileInfo(installed + "/settings.xml").permissions(), QFile::ReadOwner | QFile::WriteOwner |
                                                                        QFile::ReadUser | QFile::WriteUser |
                                                                        QFile::ReadGroup | QFile::ReadOther)
        << "every user's launcher reads the account";

    // Everything below the unpacked root, to see that the run writes nothing there.
    const auto snapshot = [&] {
        QStringList entries;
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            entries << it.filePath() + QString(" %1 %2")
                                           .arg(it.fileInfo().size())
                                           .arg(it.fileInfo().lastModified().toMSecsSinceEpoch());
        }
        entries.sort();
        return entries;
    };
    const QStringList before = snapshot();

    // The user: nobody, with a home of its own and nothing else.
    const QString home = Dir.File("home");
    QDir().mkpath(home);
    // The home belongs to nobody with mode 0700, so the launcher can write only there and in the
    // log file.
    ASSERT_EQ(::chown(QFile::encodeName(home).constData(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), 0700), 0);
    // The same wrapper starts the session bus and the launcher, so both run as uid and gid 65534
    // with no supplementary groups.
    const QStringList asNobody{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    TDesktop desktop;
    ASSERT_TRUE(desktop.Start(asNobody));
    // Starts empty: only the three kept variables and HOME reach the launcher, so no XDG_*
    // variable of root's environment steers where it writes.
    QProcessEnvironment env;
    for (const char* kept : {"PATH", "DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
        env.insert(kept, desktop.Env.value(kept));
    env.insert("HOME", home);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("ORVELAN_DEMO_RECORD", "started-with.txt");
    env.insert("ORVELAN_DEMO_EXIT", "1");

    QProcess launcher;
    launcher.setProcessEnvironment(env);
    launcher.setWorkingDirectory(home);
    launcher.setStandardOutputFile(Dir.File("launcher.log"));
    launcher.setStandardErrorFile(Dir.File("launcher.log"), QIODevice::Append);
    // The first entry is setpriv; its options follow, then the unpacked launcher as the program it
    // runs.
    launcher.start(asNobody.first(), asNobody.mid(1) + QStringList{installed + "/orvelan"});
    ASSERT_TRUE(launcher.waitForStarted(10000));
    // Re-reads the log at each call, so a failure message shows everything written up to that
    // moment.
    const auto log = [&] { return TestDir::Read(Dir.File("launcher.log")).toStdString(); };

    // xdotool runs as root but on the same display, so desktop.Env is enough to see the user's
    // windows.
    const auto login = WaitForWindow(desktop.Env, "^Prijava korisnika$", 60000);
    if (!login)
        Screenshot(desktop.Env, "package-login-missing");
    ASSERT_TRUE(login.has_value()) << log();
    RunTool("xdotool", {"windowfocus", "--sync", *login}, desktop.Env);
    RunTool("xdotool", {"type", "--delay", "40", "ana"}, desktop.Env);
    RunTool("xdotool", {"key", "Tab"}, desktop.Env);
    RunTool("xdotool", {"type", "--delay", "40", "Zaporka-1"}, desktop.Env);
    RunTool("xdotool", {"key", "Return"}, desktop.Env);
    const auto main = WaitForWindow(desktop.Env, "^Alfa d\\.o\\.o\\. \\(ana\\)$", 60000);
    ASSERT_TRUE(main.has_value()) << log();
    // Lets the window finish painting before the picture is taken.
    QThread::msleep(500);
    Screenshot(desktop.Env, "package-main-window");

    // "Glavna knjiga", the first application of the first group, as the demo clicks it.
    RunTool("xdotool", {"mousemove", "--window", *main, "90", "171", "click", "1"}, desktop.Env);
    // Where the user's copy of the catalogue and applications is expected, under the user's own
    // HOME.
    const QString work = home + "/.local/share/Kalmo/Orvelan";
    const QString record = work + "/Knjiga/started-with.txt";
    // At most 300 waits of 200 ms, 60 s in all, for the application to be synchronised and
    // started.
    for (int i = 0; i < 300 && !QFile::exists(record); ++i)
        QThread::msleep(200);
    ASSERT_TRUE(QFile::exists(record)) << log();
    QThread::msleep(300); // the demo application writes its lines and ends
    // -modul comes from the catalogue's parameters, -udl from the company's udl, user and password
    // from the login just typed.
    EXPECT_EQ(QString::fromUtf8(TestDir::Read(record)).split('\n', Qt::SkipEmptyParts),
              QStringList({"cwd=" + work + "/Knjiga", "arg=-modul=GK", "arg=-udl=Provider=A", "arg=-user=ana",
                           "arg=-pass=Zaporka-1"}));

    // Leave through "Izlaz", the last entry of the application menu.
    RunTool("xdotool", {"mousemove", "--window", *main, "14", "14", "click", "1"}, desktop.Env);
    QThread::msleep(300);
    // Up from the freshly opened menu lands on its last entry, "Izlaz", and Return chooses it.
    RunTool("xdotool", {"key", "Up", "Return"}, desktop.Env);
    ASSERT_TRUE(launcher.waitForFinished(30000)) << log();
    EXPECT_EQ(launcher.exitCode(), 0) << log();

    // The work folder is the user's alone and holds the catalogue and the application; the installation
    // is as dpkg left it, and the user's own settings are in the user's configuration folder.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(work).constData(), &st), 0);
    // Masking with 07777 keeps the setuid, setgid and sticky bits in the comparison, so the mode
    // must be exactly 0700.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(TestDir::Read(work + "/postavke.xml"), catalogue);
    EXPECT_EQ(TestDir::Read(work + "/Knjiga/podaci.dat"), TestDir::Read(Dir.File("server/podaci.dat")));
    // Compared with the list taken before the user ever ran anything from the installation.
    EXPECT_EQ(snapshot(), before) << "nothing may be written into the installation";
    EXPECT_TRUE(TestDir::Read(home + "/.config/Kalmo/Orvelan/postavke_lokalno.xml")
                    .contains("<SelectedCompany>Alfa d.o.o.</SelectedCompany>"));
}
