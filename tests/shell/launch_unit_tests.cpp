// File names, the launch command, what the update console is given, and the local-installation purge,
// on temporary folders.

#include "AppLaunch.h"
#include "LocalInstall.h"
#include "SyncRequest.h"
#include "TempDir.h"
#include "dmuSettings.h"
#include "lnClasses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the test in a folder of its own and restores the previous current folder and $HOME.
class InFolder {
public:
    explicit InFolder(const QString& folder) : FOld(QDir::currentPath()), FHome(qgetenv("HOME")) {
        QDir().mkpath(folder);
        QDir::setCurrent(folder);
    }
    ~InFolder() {
        QDir::setCurrent(FOld);
        qputenv("HOME", FHome);
    }

private:
    QString FOld;
    QByteArray FHome;
};

QString Canonical(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

} // namespace

TEST(AppLaunch, LinksAreLettersColonSlashAtTheStartInAnyCase) {
    const struct {
        const char* Name;
        bool Link;
    } cases[] = {
        {"https://portal.example/prijava", true},
        {"HTTP://PORTAL.EXAMPLE", true},
        {"file:///opt/x", true},
        {"c:/Apps/x.exe", true}, // a drive written with a forward slash counts too
        {"C:\\Apps\\x.exe", false},
        {"mailto:ana@example.hr", false},
        {" http://x", false},
        {"h1://x", false},
        {"..\\Apps\\x.exe", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lnIsLink(QString::fromUtf8(c.Name)), c.Link) << c.Name;
}

TEST(AppLaunch, NamesResolveAgainstTheCurrentFolderAndGiveTheirFolder) {
    TestDir dir;
    InFolder in(dir.File("inst/Orvelan"));
    const QString cwd = QDir::currentPath();
    const QString parent = QFileInfo(cwd).path();
    const struct {
        QString Name, Resolved, Folder;
    } cases[] = {
        {"..\\Knjiga\\knjiga", parent + "/Knjiga/knjiga", parent + "/Knjiga"},
        {"knjiga", cwd + "/knjiga", cwd},
        {".\\a\\..\\b\\x", cwd + "/b/x", cwd + "/b"},
        {"/opt/Knjiga/knjiga", "/opt/Knjiga/knjiga", "/opt/Knjiga"},
        {"/knjiga", "/knjiga", "/"},
        {"Https://portal.example/a", "Https://portal.example/a", "Https:"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResolveFileName(c.Name), c.Resolved) << c.Name.toStdString();
        EXPECT_EQ(FolderPart(ResolveFileName(c.Name)), c.Folder) << c.Name.toStdString();
    }
}

TEST(AppLaunch, ArgumentTextIsFilledInOnePassWithoutQuoting) {
    const struct {
        QString Parameters, Udl, User, Pass, Expected;
    } cases[] = {
        {"-m GK", "Provider=A;Data Source=srv", "ana", "tajna",
         " -m GK -udl=Provider=A;Data Source=srv -user=ana -pass=tajna"},
        {"", "", "ana", "", "  -udl= -user=ana -pass="},
        {"%2", "%1", "%3%4", "100%", " %2 -udl=%1 -user=%3%4 -pass=100%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApplicationArguments(c.Parameters, c.Udl, c.User, c.Pass), c.Expected);
}

TEST(AppLaunch, ExecutablesStartDirectlyAndEverythingElseGoesToTheOpener) {
    TestDir dir;
    InFolder in(dir.File("inst/Orvelan"));
    const QString program = dir.Write("inst/Knjiga/knjiga", "#!/bin/sh\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    dir.Write("inst/Knjiga/upute.pdf", "%PDF");
    const QString folder = Canonical(dir.File("inst/Knjiga"));

    const TLaunchCommand exe = MakeLaunchCommand("..\\Knjiga\\knjiga", "-m", "U", "ana", "p");
    EXPECT_EQ(exe.How, TLaunchCommand::Kind::Program);
    EXPECT_EQ(Canonical(exe.Path), Canonical(program));
    EXPECT_EQ(Canonical(exe.WorkingFolder), folder);
    EXPECT_EQ(exe.Arguments, " -m -udl=U -user=ana -pass=p");

    const TLaunchCommand doc = MakeLaunchCommand("..\\Knjiga\\upute.pdf", "", "", "", "");
    EXPECT_EQ(doc.How, TLaunchCommand::Kind::Document);
    EXPECT_EQ(Canonical(doc.WorkingFolder), folder);

    const TLaunchCommand missing = MakeLaunchCommand("..\\Nema\\nema", "", "", "", "");
    EXPECT_EQ(missing.How, TLaunchCommand::Kind::Document);
    EXPECT_TRUE(missing.WorkingFolder.isEmpty());

    const TLaunchCommand link = MakeLaunchCommand("HTTPS://portal.example", "-x", "U", "ana", "p");
    EXPECT_EQ(link.How, TLaunchCommand::Kind::Link);
    EXPECT_EQ(link.Path, "HTTPS://portal.example");
    EXPECT_EQ(link.Arguments, " -x -udl=U -user=ana -pass=p");
    EXPECT_TRUE(link.WorkingFolder.isEmpty());
}

TEST(SyncRequest, LauncherRemoteDirectoryIsTheNameOfItsFolder) {
    EXPECT_EQ(GetLauncherRemoteDirectory("/opt/Orvelan"), "Orvelan/");
    EXPECT_EQ(GetLauncherRemoteDirectory("/Orvelan"), "Orvelan/");
    EXPECT_EQ(GetLauncherRemoteDirectory("/"), "/");
    EXPECT_EQ(GetLauncherRemoteDirectory(""), "/");
}

TEST(SyncRequest, ApplicationAndCatalogueRequestsFollowTheSettings) {
    TestDir dir;
    const struct { QString Extra, Password; } cases[] = {{"", ""}, {"--port=8873 --bwlimit=9", "Lozinka 7"}};
    for (const auto& c : cases) {
        TSettings settings({dir.File("user.xml"), dir.File("settings.xml")});
        settings.SetRsyncUserName("sync");
        settings.SetRsyncServer("updates.example");
        settings.SetRsyncModule("verdina");
        settings.SetRsyncPassword(c.Password);
        settings.SetRsyncExtraParameters(c.Extra);
        settings.SetIcaclsPermissions(true);
        settings.SetRsyncVerdinaParameters("--apps");
        TlnApplication app;
        app.SetFileName("..\\Knjiga\\knjiga");

        const QString tail = c.Extra.isEmpty() ? QString() : " " + c.Extra;
        const QStringList env =
            c.Password.isEmpty() ? QStringList() : QStringList{"RSYNC_PASSWORD=Lozinka 7"};
        const TSyncRequest a = ApplicationSyncRequest(settings, app);
        EXPECT_EQ(a.Rsync_exe, "rsync.exe");
        EXPECT_EQ(a.Rsync_parameters, "--apps" + tail);
        EXPECT_EQ(a.ApplicationDirectory, "Knjiga/");
        EXPECT_EQ(a.BaseSource, "sync@updates.example::verdina/");
        EXPECT_EQ(a.Destination, "../Knjiga/");
        EXPECT_EQ(a.Rsync_environment, env);
        EXPECT_TRUE(a.IcaclsPermissions);

        // The launcher's set is the built-in one here, since none is stored; the catalogue is never written
        // in place.
        const TSyncRequest k = CatalogueSyncRequest(settings, "/opt/Orvelan");
        QString launcherSet = TSettings::LauncherDefaultParameters;
        launcherSet.replace(" --inplace", "");
        EXPECT_EQ(k.Rsync_parameters, launcherSet + tail);
        EXPECT_EQ(k.ApplicationDirectory, "Orvelan/postavke.xml");
        EXPECT_EQ(k.BaseSource, a.BaseSource);
        EXPECT_EQ(k.Destination, ".");
        EXPECT_EQ(k.Rsync_environment, env);
        settings.DataModuleDestroy();
    }
}

TEST(SyncRequest, InplaceIsLeftOutAsAWholeWordOnly) {
    const struct {
        const char *In, *Out;
    } cases[] = {
        {"--inplace", ""},
        {"--inplace --times", "--times"},
        {"--times --inplace", "--times"},
        {"-a --inplace  --inplace -v", "-a -v"},
        {"--inplace-not --x--inplace", "--inplace-not --x--inplace"},
        {"--times  ", "--times  "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithoutInplaceOption(c.In), c.Out) << c.In;
}

// --- Purge ------------------------------------------------------------------------------------------

class Purge : public ::testing::Test {
protected:
    void SetUp() override { In = std::make_unique<InFolder>(Dir.File("inst/Orvelan")); }
    void TearDown() override { In.reset(); }
    bool Exists(const QString& name) const { return QFileInfo(Dir.File(name)).exists(); }

    TestDir Dir;
    std::unique_ptr<InFolder> In;
};

TEST_F(Purge, ReadOnlyAndHiddenEntriesGoAndLinksAreRemovedNotFollowed) {
    Dir.Write("outside/keep.txt", "stays");
    Dir.Write("inst/Knjiga/knjiga", "x");
    Dir.Write("inst/Knjiga/.skriveno", "x");
    Dir.Write("inst/Knjiga/ro/deep/file.dat", "x");
    ::chmod(QFile::encodeName(Dir.File("inst/Knjiga/knjiga")).constData(), 0444);
    ::chmod(QFile::encodeName(Dir.File("inst/Knjiga/ro/deep")).constData(), 0555);
    ::chmod(QFile::encodeName(Dir.File("inst/Knjiga/ro")).constData(), 0);
    ASSERT_TRUE(QFile::link(Dir.File("outside"), Dir.File("inst/Knjiga/to-outside")));
    ASSERT_TRUE(QFile::link(Dir.File("outside/keep.txt"), Dir.File("inst/Knjiga/keep-link")));

    const TPurgeResult r = PurgeLocalInstallation("..\\Knjiga\\knjiga");
    EXPECT_EQ(r.Result, TPurgeResult::Outcome::Deleted);
    EXPECT_TRUE(r.AllRemoved);
    EXPECT_EQ(r.Folder, QDir::cleanPath(Dir.File("inst/Knjiga")));
    EXPECT_FALSE(Exists("inst/Knjiga"));
    EXPECT_EQ(TestDir::Read(Dir.File("outside/keep.txt")), "stays");
    EXPECT_TRUE(Exists("inst/Orvelan"));
}

TEST_F(Purge, AnInstallationFolderThatIsALinkLosesOnlyTheLink) {
    Dir.Write("real/Knjiga/knjiga", "x");
    ASSERT_TRUE(QFile::link(Dir.File("real/Knjiga"), Dir.File("inst/Knjiga")));
    const TPurgeResult r = PurgeLocalInstallation("..\\Knjiga\\knjiga");
    EXPECT_EQ(r.Result, TPurgeResult::Outcome::Deleted);
    EXPECT_FALSE(QFileInfo(Dir.File("inst/Knjiga")).isSymLink());
    EXPECT_TRUE(Exists("real/Knjiga/knjiga"));
}

TEST_F(Purge, NoFolderOrALinkAsFileNameMeansNoInstallation) {
    for (const char* name : {"..\\Nema\\nema", "https://portal.example/x", "c:/Apps/x.exe"})
        EXPECT_EQ(PurgeLocalInstallation(name).Result, TPurgeResult::Outcome::NoInstallation) << name;
}

TEST_F(Purge, RootHomeCurrentFolderAndItsAncestorsAreRefusedAndKept) {
    // $HOME points into the test folder, so a wrong answer could only delete test files.
    qputenv("HOME", QFile::encodeName(Dir.File("home")));
    Dir.Write("home/Knjiga/knjiga", "x");
    Dir.Write("inst/Orvelan/mark", "x");
    ASSERT_TRUE(QFile::link(Dir.File("inst/Orvelan"), Dir.File("via-link")));
    ASSERT_TRUE(QFile::link(Dir.File("home"), Dir.File("inst/Home")));
    EXPECT_TRUE(IsProtectedFolder("/"));

    const QString cases[] = {
        Dir.File("home/knjiga"), // the home folder
        Dir.File("inst/Home/x"), // the home folder through a link
        "knjiga",                // the current folder
        "..\\knjiga",            // its parent
        "..\\..\\knjiga",        // and the one above
        Dir.File("via-link/x"),  // the current folder through a link
    };
    for (const QString& name : cases) {
        const TPurgeResult r = PurgeLocalInstallation(name);
        EXPECT_EQ(r.Result, TPurgeResult::Outcome::Refused) << name.toStdString();
        EXPECT_FALSE(r.Folder.isEmpty());
    }
    EXPECT_TRUE(Exists("home/Knjiga/knjiga"));
    EXPECT_TRUE(Exists("inst/Orvelan/mark"));
    EXPECT_FALSE(IsProtectedFolder(Dir.File("home/Knjiga")));
    EXPECT_FALSE(IsProtectedFolder(Dir.File("inst/Other")));
}

// A file that cannot be deleted stays with the folders that lead to it; everything else goes.
TEST_F(Purge, AnUndeletableFileStaysWithItsFoldersAndTheRestGoes) {
    if (::geteuid() != 0 || QStandardPaths::findExecutable("chattr").isEmpty())
        GTEST_SKIP() << "needs root and chattr to make a file undeletable";
    const QString locked = Dir.Write("inst/Knjiga/sub/locked.dat", "x");
    Dir.Write("inst/Knjiga/knjiga", "x");
    Dir.Write("inst/Knjiga/other/y", "x");
    if (QProcess::execute("chattr", {"+i", locked}) != 0)
        GTEST_SKIP() << "this file system has no immutable files";
    const TPurgeResult r = PurgeLocalInstallation("..\\Knjiga\\knjiga");
    QProcess::execute("chattr", {"-i", locked});
    EXPECT_EQ(r.Result, TPurgeResult::Outcome::Deleted);
    EXPECT_FALSE(r.AllRemoved);
    EXPECT_TRUE(Exists("inst/Knjiga/sub/locked.dat"));
    EXPECT_FALSE(Exists("inst/Knjiga/knjiga"));
    EXPECT_FALSE(Exists("inst/Knjiga/other"));
}
