// File names, the launch command, what the update console is given, and the local-installation purge,
// on temporary folders.

#include "AppLaunch.h"
#include "LocalInstall.h"
#include "SyncRequest.h"
#include "TempDir.h"
#include "Unprivileged.h"
#include "dmuSettings.h"
#include "lnClasses.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the test in a folder of its own and restores the previous current folder and $HOME.
class InFolder {
public:
    // The constructor records the current folder and $HOME before it makes and enters folder, so
    // the destructor can put both back even after a test changes $HOME with qputenv; mkpath lets
    // the folder not exist yet.
    explicit InFolder(const QString& folder) : FOld(QDir::currentPath()), FHome(qgetenv("HOME")) {
        QDir().mkpath(folder);
        QDir::setCurrent(folder);
    }
    // The current folder is restored first and $HOME second, so a test that points $HOME at a
    // folder of its own hands the previous value back to the tests that follow.
    ~InFolder() {
        QDir::setCurrent(FOld);
        qputenv("HOME", FHome);
    }

private:
    QString FOld;
    QByteArray FHome;
};

// canonicalFilePath resolves links and "." and ".." steps, and it returns an empty string for a
// path that does not exist, so comparisons through it only hold for existing entries.
QString Canonical(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

} // namespace

// The rule is letters, then a colon, then a slash at position zero. "c:/" counts because one
// letter and a forward slash match, while "C:\\" fails on the backslash. "mailto:" lacks the
// slash, a leading space or a digit breaks the letters, and the empty string is no link.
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
    // The case text goes into the failure message, so a failing row can be told apart from the
    // others.
    for (const auto& c : cases)
        EXPECT_EQ(lnIsLink(QString::fromUtf8(c.Name)), c.Link) << c.Name;
}

// The current folder is inst/Orvelan, so ".." leads to inst and parent is that folder. Backslashes
// become slashes: "..\\Knjiga\\knjiga" gives parent + "/Knjiga/knjiga" with the folder parent +
// "/Knjiga". ".\\a\\..\\b\\x" collapses to cwd + "/b/x", "/knjiga" keeps "/" as its folder, and a
// link passes through unchanged while its folder part is just "Https:".
TEST(AppLaunch, NamesResolveAgainstTheCurrentFolderAndGiveTheirFolder) {
    TestDir dir;
    InFolder in(dir.File("inst/Orvelan"));
    // This is read after InFolder has entered the folder, so cwd is the absolute path of
    // inst/Orvelan as QDir reports it.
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

// The text is " <params> -udl=<udl> -user=<user> -pass=<pass>", with the leading space kept even
// for empty parameters, which is why the second case has two spaces. In the third case the values
// are %1 to %4 markers and a trailing %, and each value is inserted once without a later value
// replacing it. Nothing is quoted, so the space in "Data Source" stays bare.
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

// The program gets owner execute rights so that it is classed as Program. The PDF has no execute
// right and becomes Document.
TEST(AppLaunch, ExecutablesStartDirectlyAndEverythingElseGoesToTheOpener) {
    TestDir dir;
    InFolder in(dir.File("inst/Orvelan"));
    const QString program = dir.Write("inst/Knjiga/knjiga", "#!/bin/sh\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    dir.Write("inst/Knjiga/upute.pdf", "%PDF");
    // Paths are compared in canonical form because Path and WorkingFolder may still hold ".." or
    // pass through links while the expected path does not.
    const QString folder = Canonical(dir.File("inst/Knjiga"));

    // From inst/Orvelan, "..\\Knjiga\\knjiga" resolves to the executable inst/Knjiga/knjiga. It
    // runs directly, with the folder it sits in as working folder and the filled-in argument text.
    const TLaunchCommand exe = MakeLaunchCommand("..\\Knjiga\\knjiga", "-m", "U", "ana", "p");
    EXPECT_EQ(exe.How, TLaunchCommand::Kind::Program);
    EXPECT_EQ(Canonical(exe.Path), Canonical(program));
    EXPECT_EQ(Canonical(exe.WorkingFolder), folder);
    EXPECT_EQ(exe.Arguments, " -m -udl=U -user=ana -pass=p");

    const TLaunchCommand doc = MakeLaunchCommand("..\\Knjiga\\upute.pdf", "", "", "", "");
    EXPECT_EQ(doc.How, TLaunchCommand::Kind::Document);
    EXPECT_EQ(Canonical(doc.WorkingFolder), folder);

    // A name whose folder inst/Nema does not exist is still handed on as a document, but with an
    // empty working folder.
    const TLaunchCommand missing = MakeLaunchCommand("..\\Nema\\nema", "", "", "", "");
    EXPECT_EQ(missing.How, TLaunchCommand::Kind::Document);
    EXPECT_TRUE(missing.WorkingFolder.isEmpty());

    // A link keeps its text unchanged as Path, still gets the argument text, and has no working
    // folder.
    const TLaunchCommand link = MakeLaunchCommand("HTTPS://portal.example", "-x", "U", "ana", "p");
    EXPECT_EQ(link.How, TLaunchCommand::Kind::Link);
    EXPECT_EQ(link.Path, "HTTPS://portal.example");
    EXPECT_EQ(link.Arguments, " -x -udl=U -user=ana -pass=p");
    EXPECT_TRUE(link.WorkingFolder.isEmpty());
}

// The remote directory is the last path component with a slash appended. The root and the empty
// string both give "/" alone.
TEST(SyncRequest, LauncherRemoteDirectoryIsTheNameOfItsFolder) {
    EXPECT_EQ(GetLauncherRemoteDirectory("/opt/Orvelan"), "Orvelan/");
    EXPECT_EQ(GetLauncherRemoteDirectory("/Orvelan"), "Orvelan/");
    EXPECT_EQ(GetLauncherRemoteDirectory("/"), "/");
    EXPECT_EQ(GetLauncherRemoteDirectory(""), "/");
}

// The first pass has no extra parameters and no password, and the second has both. The expected
// parameters gain " " + extra only when it is set, and RSYNC_PASSWORD appears in the environment
// only for a non-empty password.
TEST(SyncRequest, ApplicationAndCatalogueRequestsFollowTheSettings) {
    TestDir dir;
    const struct { QString Extra, Password; } cases[] = {{"", ""}, {"--port=8873 --bwlimit=9", "Lozinka 7"}};
    for (const auto& c : cases) {
        // Each pass builds a fresh settings object over the same two files in the test folder, and
        // DataModuleDestroy at the end of the pass comes before the next pass opens them.
        TSettings settings({dir.File("user.xml"), dir.File("settings.xml")});
        settings.SetRsyncUserName("sync");
        settings.SetRsyncServer("updates.example");
        settings.SetRsyncModule("verdina");
        settings.SetRsyncPassword(c.Password);
        settings.SetRsyncExtraParameters(c.Extra);
        settings.SetIcaclsPermissions(true);
        settings.SetRsyncVerdinaParameters("--apps");
        TlnApplication app;
        // The backslash name becomes relative names with forward slashes and a trailing slash:
        // "Knjiga/" as the remote application directory and "../Knjiga/" as the local destination.
        app.SetFileName("..\\Knjiga\\knjiga");

        const QString tail = c.Extra.isEmpty() ? QString() : " " + c.Extra;
        const QStringList env =
            c.Password.isEmpty() ? QStringList() : QStringList{"RSYNC_PASSWORD=Lozinka 7"};
        const TSyncRequest a = ApplicationSyncRequest(settings, app);
        EXPECT_EQ(a.Rsync_exe, "rsync.exe");
        EXPECT_EQ(a.Rsync_parameters, "--apps" + tail);
        EXPECT_EQ(a.ApplicationDirectory, "Knjiga/");
        // The base source is user@server::module/, built from the three rsync settings.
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
        // The catalogue request names the single file postavke.xml in the launcher's remote
        // folder, "Orvelan/" for /opt/Orvelan, and it is fetched into the current folder ".".
        EXPECT_EQ(k.ApplicationDirectory, "Orvelan/postavke.xml");
        EXPECT_EQ(k.BaseSource, a.BaseSource);
        EXPECT_EQ(k.Destination, ".");
        EXPECT_EQ(k.Rsync_environment, env);
        settings.DataModuleDestroy();
    }
}

// Only a whitespace-separated token equal to "--inplace" is dropped, and the spaces around dropped
// tokens collapse, so "-a --inplace  --inplace -v" becomes "-a -v". Tokens that merely contain the
// word stay, and a string without the option comes back untouched, trailing spaces included.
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
    // Each purge test starts inside inst/Orvelan, so "..\\Knjiga" names the sibling inst/Knjiga.
    // TearDown restores the previous folder and $HOME as soon as the test body ends.
    void SetUp() override { In = std::make_unique<InFolder>(Dir.File("inst/Orvelan")); }
    void TearDown() override { In.reset(); }
    // QFileInfo::exists follows links, so a dangling link reports false here.
    bool Exists(const QString& name) const { return QFileInfo(Dir.File(name)).exists(); }

    TestDir Dir;
    std::unique_ptr<InFolder> In;
};

// The installation holds a read-only file, a hidden file, and a folder with no rights at all above
// one with read and execute only. The purge must remove all of it.
TEST_F(Purge, ReadOnlyAndHiddenEntriesGoAndLinksAreRemovedNotFollowed) {
    Dir.Write("outside/keep.txt", "stays");
    Dir.Write("inst/Knjiga/knjiga", "x");
    Dir.Write("inst/Knjiga/.skriveno", "x");
    Dir.Write("inst/Knjiga/ro/deep/file.dat", "x");
    ::chmod(QFile::encodeName(Dir.File("inst/Knjiga/knjiga")).constData(), 0444);
    ::chmod(QFile::encodeName(Dir.File("inst/Knjiga/ro/deep")).constData(), 0555);
    ::chmod(QFile::encodeName(Dir.File("inst/Knjiga/ro")).constData(), 0);
    ::chmod(QFile::encodeName(Dir.File("outside/keep.txt")).constData(), 0400);
    // The links inside the installation point to a folder and a file outside it. The purge must
    // remove the link entries themselves, without entering their targets or changing them.
    ASSERT_TRUE(QFile::link(Dir.File("outside"), Dir.File("inst/Knjiga/to-outside")));
    ASSERT_TRUE(QFile::link(Dir.File("outside/keep.txt"), Dir.File("inst/Knjiga/keep-link")));

    // The name resolves to inst/Knjiga/knjiga, and its folder inst/Knjiga is what gets purged.
    // r.Folder reports it as the cleaned absolute path.
    const TPurgeResult r = PurgeLocalInstallation("..\\Knjiga\\knjiga");
    EXPECT_EQ(r.Result, TPurgeResult::Outcome::Deleted);
    EXPECT_TRUE(r.AllRemoved);
    EXPECT_EQ(r.Folder, QDir::cleanPath(Dir.File("inst/Knjiga")));
    EXPECT_FALSE(Exists("inst/Knjiga"));
    EXPECT_EQ(TestDir::Read(Dir.File("outside/keep.txt")), "stays");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(Dir.File("outside/keep.txt")).constData(), &st), 0);
    // Masking with 07777 keeps only the permission and special bits and drops the file-type bits
    // of st_mode.
    EXPECT_EQ(st.st_mode & 07777, 0400u) << "a link's target is left as it was";
    // The launcher's own folder, the current one, is a sibling and must be untouched.
    EXPECT_TRUE(Exists("inst/Orvelan"));

    // Root enters a folder without rights; everyone else needs them given first.
    RunAgainAsNobody();
}

// Here inst/Knjiga is itself a link to real/Knjiga. Only the link entry goes, and the files behind
// it stay.
TEST_F(Purge, AnInstallationFolderThatIsALinkLosesOnlyTheLink) {
    Dir.Write("real/Knjiga/knjiga", "x");
    ASSERT_TRUE(QFile::link(Dir.File("real/Knjiga"), Dir.File("inst/Knjiga")));
    const TPurgeResult r = PurgeLocalInstallation("..\\Knjiga\\knjiga");
    EXPECT_EQ(r.Result, TPurgeResult::Outcome::Deleted);
    EXPECT_FALSE(QFileInfo(Dir.File("inst/Knjiga")).isSymLink());
    EXPECT_TRUE(Exists("real/Knjiga/knjiga"));
}

// A folder that does not exist, an https link, and "c:/..." all count as no installation. The last
// one counts because lnIsLink treats it as a link.
TEST_F(Purge, NoFolderOrALinkAsFileNameMeansNoInstallation) {
    for (const char* name : {"..\\Nema\\nema", "https://portal.example/x", "c:/Apps/x.exe"})
        EXPECT_EQ(PurgeLocalInstallation(name).Result, TPurgeResult::Outcome::NoInstallation) << name;
}

namespace {

// Every entry below folder with its contents, one a line, so that a lost or changed file shows.
std::string Listing(const QString& folder) {
    QStringList entries;
    // Hidden and System are included so that dot-files such as .ssh and the links show up. Without
    // them, a lost hidden entry would go unnoticed.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // Regular files carry their content after the path. Folders and links are listed by path
        // only, so a link is never read through.
        entries << path + (info.isFile() && !info.isSymLink()
                               ? QString(" " + QString::fromUtf8(TestDir::Read(path)))
                               : QString());
    }
    // Sorting makes the listing independent of the order in which the file system yields entries.
    entries.sort();
    return entries.join('\n').toStdString();
}

} // namespace

// The catalogue names a folder at or above the home folder or the current folder, or one reached through a
// link: nothing of the home folder may go. Here $HOME is a folder of the test's own.
TEST_F(Purge, TheHomeFolderSurvivesEveryNameThatLeadsToItOrAboveIt) {
    // The test leaves inst/Orvelan for opt/orvelan, so the current folder sits two levels below
    // the test root, beside the test's own home/u.
    In.reset();
    In = std::make_unique<InFolder>(Dir.File("opt/orvelan"));
    // The root is taken in canonical form so that the expected folders compare equal even if the
    // temporary path runs through a link.
    const QString root = QFileInfo(Dir.Path()).canonicalFilePath();
    qputenv("HOME", QFile::encodeName(root + "/home/u"));
    Dir.Write("home/u/.ssh/id_rsa", "key");
    Dir.Write("home/u/sub/a.exe", "a");
    Dir.Write("home/u/Documents/pismo.txt", "p");
    Dir.Write("home/other/x.exe", "x");
    Dir.Write("opt/orvelan/postavke.xml", "<postavke/>");
    // opt/orvelan/lnk points at the home folder, so a name can reach it through a link from the
    // current folder.
    ASSERT_TRUE(QFile::link(root + "/home/u", Dir.File("opt/orvelan/lnk")));
    // This snapshot of the whole tree with its contents is compared after every refused attempt.
    const std::string before = Listing(root);

    // Every row must be refused, and the row says which rule applies. Home covers the home folder
    // itself and any folder above it, including lnk. LinkOnTheWay covers a folder below home
    // reached through lnk. Current covers the current folder and its parent. The first row is an
    // absolute path written with backslashes.
    const struct {
        QString Name;
        QString Folder;
        Platform::TFolderRefusal Refusal;
    } cases[] = {
        {QString(root + "/home/x.exe").replace('/', '\\'), root + "/home", Platform::TFolderRefusal::Home},
        {"..\\..\\home\\x.exe", root + "/home", Platform::TFolderRefusal::Home},
        {"..\\..\\home\\u\\x.exe", root + "/home/u", Platform::TFolderRefusal::Home},
        {"lnk\\sub\\a.exe", root + "/opt/orvelan/lnk/sub", Platform::TFolderRefusal::LinkOnTheWay},
        {"lnk\\a.exe", root + "/opt/orvelan/lnk", Platform::TFolderRefusal::Home},
        {"..\\..\\x.exe", root, Platform::TFolderRefusal::Home},
        {"orvelan.exe", root + "/opt/orvelan", Platform::TFolderRefusal::Current},
        {"..\\x.exe", root + "/opt", Platform::TFolderRefusal::Current},
    };
    for (const auto& c : cases) {
        const TPurgeResult r = PurgeLocalInstallation(c.Name);
        EXPECT_EQ(r.Result, TPurgeResult::Outcome::Refused) << c.Name.toStdString();
        EXPECT_EQ(r.Folder, c.Folder);
        EXPECT_EQ(r.Refusal, c.Refusal) << c.Name.toStdString();
        // The reason must be exactly the text RefusalMessage builds from the same refusal and
        // folder.
        EXPECT_EQ(r.Reason, Platform::RefusalMessage(c.Refusal, c.Folder));
    }
    EXPECT_EQ(Listing(root), before);

    // Below the home folder the rule has nothing to say: that folder alone goes.
    const TPurgeResult r = PurgeLocalInstallation("..\\..\\home\\u\\sub\\a.exe");
    EXPECT_EQ(r.Result, TPurgeResult::Outcome::Deleted);
    EXPECT_TRUE(r.AllRemoved);
    // The expected listing is the earlier one minus every line whose path contains /home/u/sub,
    // filtered with a negative lookahead. Everything else, home/u itself included, must remain.
    EXPECT_EQ(Listing(root), QString::fromStdString(before)
                                 .split('\n')
                                 .filter(QRegularExpression("^(?!.*/home/u/sub)"))
                                 .join('\n')
                                 .toStdString());
}

// A file that cannot be deleted stays with the folders that lead to it; everything else goes.
TEST_F(Purge, AnUndeletableFileStaysWithItsFoldersAndTheRestGoes) {
    // chattr +i needs root and the tool itself, so without either the test is skipped rather than
    // failed.
    if (::geteuid() != 0 || QStandardPaths::findExecutable("chattr").isEmpty())
        GTEST_SKIP() << "needs root and chattr to make a file undeletable";
    const QString locked = Dir.Write("inst/Knjiga/sub/locked.dat", "x");
    Dir.Write("inst/Knjiga/knjiga", "x");
    Dir.Write("inst/Knjiga/other/y", "x");
    // Setting the attribute can fail on a file system without it, and that also leads to a skip.
    if (QProcess::execute("chattr", {"+i", locked}) != 0)
        GTEST_SKIP() << "this file system has no immutable files";
    const TPurgeResult r = PurgeLocalInstallation("..\\Knjiga\\knjiga");
    // The attribute is cleared right after the purge and before the checks, so the temporary tree
    // can be removed whatever the result.
    QProcess::execute("chattr", {"-i", locked});
    EXPECT_EQ(r.Result, TPurgeResult::Outcome::Deleted);
    // The result is Deleted with AllRemoved false, because the purge ran but left something
    // behind. locked.dat stays with sub above it, while the sibling file and the folder other are
    // gone.
    EXPECT_FALSE(r.AllRemoved);
    EXPECT_TRUE(Exists("inst/Knjiga/sub/locked.dat"));
    EXPECT_FALSE(Exists("inst/Knjiga/knjiga"));
    EXPECT_FALSE(Exists("inst/Knjiga/other"));
}
