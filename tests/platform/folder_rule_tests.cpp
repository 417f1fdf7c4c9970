// The rule on which folders the launcher may change, and the two walks that honour it, in a temporary
// folder that poses as the home, current, installation and configuration folders.

#include "FolderRule.h"
#include "TempDir.h"
#include "Unprivileged.h"
#include "platform.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using Platform::TFolderRefusal;

namespace {

// The mode in octal, as people read it; "none" when there is nothing at path.
std::string ModeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return "none";
    return QString::number(st.st_mode & 07777, 8).rightJustified(4, '0').toStdString();
}

std::string Octal(mode_t mode) {
    return QString::number(mode, 8).rightJustified(4, '0').toStdString();
}

void SetMode(const QString& path, mode_t mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

// Every entry below folder with its mode (links with their own), one a line, so that any change shows.
std::string Modes(const QString& folder) {
    QStringList modes{folder + " " + QString::fromStdString(ModeOf(folder))};
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        modes << path + " " + QString::fromStdString(ModeOf(path));
    }
    modes.sort();
    return modes.join('\n').toStdString();
}

class FolderRule : public ::testing::Test {
protected:
    void SetUp() override {
        Root = QFileInfo(Dir.Path()).canonicalFilePath();
        for (const char* folder :
             {"home/u/.ssh", "opt/orvelan", "inst/bin", "xdg/Kalmo/Orvelan", "apps/Knjiga", "home2"})
            ASSERT_TRUE(QDir().mkpath(At(folder)));
        Keep = {At("home/u"), At("opt/orvelan"), At("inst/bin"), At("xdg/Kalmo/Orvelan")};
        Saved = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(At("opt/orvelan")));
    }
    void TearDown() override { QDir::setCurrent(Saved); }
    QString At(const QString& name) const { return Root + "/" + name; }
    void Link(const QString& target, const QString& link) const {
        ASSERT_TRUE(QFile::link(At(target), At(link))) << link.toStdString();
    }

    TestDir Dir;
    QString Root;
    QString Saved;
    Platform::TProtectedFolders Keep;
};

} // namespace

TEST_F(FolderRule, RefusesTheProtectedFoldersTheirParentsAndPathsThroughLinks) {
    Link("home/u", "opt/orvelan/tohome");
    Link("apps", "opt/orvelan/toapps");
    Link("apps/Knjiga", "apps/toKnjiga");
    const struct {
        QString Folder;
        TFolderRefusal Refusal;
    } cases[] = {
        {"/", TFolderRefusal::Root},
        {Root, TFolderRefusal::Home}, // above every one of them; the home folder is named first
        {At("home"), TFolderRefusal::Home},
        {At("home/u"), TFolderRefusal::Home},
        {At("home/u/"), TFolderRefusal::Home},
        {At("home//u/."), TFolderRefusal::Home},
        {At("home/u/.ssh"), TFolderRefusal::None}, // below a protected folder the rule has nothing to say
        {At("home2"), TFolderRefusal::None},       // its name only begins like the home folder's parent
        {".", TFolderRefusal::Current},
        {"", TFolderRefusal::Current},
        {"..", TFolderRefusal::Current},
        {"../", TFolderRefusal::Current},
        {"Knjiga", TFolderRefusal::None},
        {"../../home/u", TFolderRefusal::Home},
        {"..\\..\\home\\u\\", TFolderRefusal::Home}, // as the catalogue writes it
        {"..\\..\\apps\\Knjiga", TFolderRefusal::None},
        {"../orvelan/../../apps/Knjiga/", TFolderRefusal::None},
        {At("apps/Knjiga/../../opt"), TFolderRefusal::Current},
        {At("missing/../home/u"), TFolderRefusal::Home}, // a part that does not exist is taken as written
        {At("inst/bin"), TFolderRefusal::Installation},
        {At("inst"), TFolderRefusal::Installation},
        {At("inst/bin/plugins"), TFolderRefusal::None},
        {At("xdg/Kalmo/Orvelan"), TFolderRefusal::Configuration},
        {At("xdg"), TFolderRefusal::Configuration},
        {At("xdg/Kalmo/Other"), TFolderRefusal::None},
        {"tohome", TFolderRefusal::Home}, // a link at the end is judged by the folder it names
        {"tohome/", TFolderRefusal::Home},
        {At("apps/toKnjiga"), TFolderRefusal::None},
        {"tohome/.ssh", TFolderRefusal::LinkOnTheWay},
        {"tohome/..", TFolderRefusal::LinkOnTheWay},
        {"toapps/Knjiga", TFolderRefusal::LinkOnTheWay},
        {"toapps/../../apps/Knjiga", TFolderRefusal::LinkOnTheWay},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Platform::JudgeFolder(Platform::NativeSeparators(c.Folder), Keep).Refusal, c.Refusal)
            << c.Folder.toStdString();

    EXPECT_EQ(Platform::JudgeFolder(At("apps/toKnjiga"), Keep).Resolved, At("apps/Knjiga"));
    EXPECT_EQ(Platform::JudgeFolder("../x/../../apps/new/", Keep).Resolved, At("apps/new"));

    // The protected folders are resolved too, and need not exist yet.
    Platform::TProtectedFolders viaLinks{At("opt/orvelan/tohome"), {}, {}, At("later/Kalmo/Orvelan")};
    EXPECT_EQ(Platform::JudgeFolder(At("home/u"), viaLinks).Refusal, TFolderRefusal::Home);
    EXPECT_EQ(Platform::JudgeFolder(At("later"), viaLinks).Refusal, TFolderRefusal::Configuration);
    EXPECT_EQ(Platform::JudgeFolder(At("opt/orvelan"), viaLinks).Refusal, TFolderRefusal::None);
}

TEST_F(FolderRule, ThisProcessProtectsItsHomeCurrentExecutableAndSettingsFolders) {
    const QByteArray home = qgetenv("HOME");
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(At("home/u")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(At("xdg")));
    const Platform::TProtectedFolders keep = Platform::TProtectedFolders::OfThisProcess();
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", config);
    EXPECT_EQ(keep.Home, At("home/u"));
    EXPECT_EQ(keep.Current, At("opt/orvelan"));
    EXPECT_EQ(keep.Installation, Platform::ExecutableDir());
    EXPECT_EQ(keep.Configuration, At("xdg/Kalmo/Orvelan"));
}

TEST(FolderRuleText, EachRefusalHasItsOwnMessageNamingTheFolder) {
    std::set<QString> messages;
    for (const TFolderRefusal refusal :
         {TFolderRefusal::Root, TFolderRefusal::Home, TFolderRefusal::Current, TFolderRefusal::Installation,
          TFolderRefusal::Configuration, TFolderRefusal::LinkOnTheWay}) {
        const QString message = Platform::RefusalMessage(refusal, "/srv/x");
        EXPECT_TRUE(message.startsWith("Mapa \"/srv/x\" se ne smije mijenjati: ")) << message.toStdString();
        messages.insert(message);
    }
    EXPECT_EQ(messages.size(), 6u);
    EXPECT_TRUE(Platform::RefusalMessage(TFolderRefusal::None, "/srv/x").isEmpty());
}

// --- Permission reset ---------------------------------------------------------------------------

TEST_F(FolderRule, ResetGivesTheOwnerRightsAndTakesNothingAway) {
    const struct {
        const char* Path;
        bool Folder;
        mode_t Before, After;
    } entries[] = {
        {"tree", true, 0500, 0700},
        {"tree/plain", false, 0400, 0600},
        {"tree/shared", false, 0444, 0644},
        {"tree/group-runs-it", false, 0010, 0710},
        {"tree/others-run-it", false, 0001, 0701},
        {"tree/fine", false, 0604, 0604},
        {"tree/open", false, 0777, 0777},
        {"tree/wide", true, 0777, 0777},
        {"tree/locked", true, 0000, 0700},
        {"tree/locked/deep", false, 0000, 0600},
        {"tree/locked/inner", true, 0000, 0700}, // entered only when its parent was opened up first
        {"tree/locked/inner/last", false, 0200, 0600},
    };
    for (const auto& e : entries) {
        if (e.Folder)
            ASSERT_TRUE(QDir().mkpath(At("apps/") + e.Path));
        else
            Dir.Write(QStringLiteral("apps/") + e.Path, "x");
    }
    Dir.Write("apps/outside/secret", "s");
    Link("apps/outside/secret", "apps/tree/to-file");
    Link("apps/outside", "apps/tree/to-folder");
    Link("apps/tree", "apps/via-link");
    SetMode(At("apps/outside/secret"), 0400);
    SetMode(At("apps/outside"), 0500);
    // Deepest first, so that every mode can still be set.
    for (auto e = std::rbegin(entries); e != std::rend(entries); ++e)
        SetMode(At("apps/") + e->Path, e->Before);

    Platform::ResetPermissionsKeeping(At("apps/via-link"), Keep); // a link naming the folder counts as it
    for (const auto& e : entries)
        EXPECT_EQ(ModeOf(At("apps/") + e.Path), Octal(e.After)) << e.Path;
    EXPECT_EQ(ModeOf(At("apps/outside/secret")), "0400");
    EXPECT_EQ(ModeOf(At("apps/outside")), "0500");
    SetMode(At("apps/outside"), 0700);

    RunAgainAsNobody();
}

// The catalogue names ..\..\home\u\app.exe, or a folder at or above the home or current folder: the reset
// before and after the update must leave the user's files as they were.
TEST_F(FolderRule, ResetLeavesARefusedFolderAsItWas) {
    Dir.Write("home/u/.ssh/id_rsa", "k");
    Dir.Write("home/u/.ssh/id_ed25519", "k");
    Dir.Write("home/u/notes", "n");
    Link("home/u", "opt/orvelan/tohome");
    SetMode(At("home/u/.ssh/id_rsa"), 0600);
    SetMode(At("home/u/.ssh/id_ed25519"), 0400); // the reset would make this 0600
    SetMode(At("home/u/notes"), 0444);
    SetMode(At("home/u/.ssh"), 0700);
    SetMode(At("home/u"), 0500);
    const std::string before = Modes(Root);

    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(At("home/u")));
    for (const char* destination : {"../../home/u/", "../../home/u", ".", "./", "..", "../..", "tohome",
                                    "tohome/.ssh", "../orvelan/tohome/.ssh"})
        Platform::ResetPermissions(destination);
    qputenv("HOME", home);

    EXPECT_EQ(Modes(Root), before);
    EXPECT_EQ(ModeOf(At("home/u/.ssh")), "0700");
    EXPECT_EQ(ModeOf(At("home/u/.ssh/id_rsa")), "0600");
    SetMode(At("home/u"), 0700);

    RunAgainAsNobody();
}

// --- Walks ------------------------------------------------------------------------------------

namespace {

// A chain of folders "d" inside each other below top, made relative to open folders because its path is
// far longer than the system takes; a file "f" (mode 0400) sits at depth `marked` and at the bottom.
void MakeChain(const QString& top, int depth, int marked) {
    int fd = ::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int level = 1; level <= depth; ++level) {
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0) << level;
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0) << level;
        fd = next;
        if (level == marked || level == depth)
            ::close(::openat(fd, "f", O_CREAT | O_WRONLY, 0400));
    }
    ::close(fd);
}

// The mode of "f" at the given depth of the chain.
std::string MarkedMode(const QString& top, int depth) {
    int fd = ::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY);
    for (int level = 1; level <= depth && fd >= 0; ++level) {
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    struct stat st {};
    const bool found = fd >= 0 && ::fstatat(fd, "f", &st, AT_SYMLINK_NOFOLLOW) == 0;
    ::close(fd);
    return found ? Octal(st.st_mode & 07777) : "none";
}

// Removes the chain one level at a time from the top, moving what is below up: no path gets long.
void RemoveChain(const QString& top) {
    const int fd = ::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY);
    for (;;) {
        ::unlinkat(fd, "d/f", 0);
        const bool more = ::renameat(fd, "d/d", fd, "t") == 0;
        ::unlinkat(fd, "d", AT_REMOVEDIR);
        if (!more || ::renameat(fd, "t", fd, "d") != 0)
            break;
    }
    ::close(fd);
}

} // namespace

TEST_F(FolderRule, WalksStopAtTheirDepthLimitInAVeryDeepTree) {
    constexpr int depth = 100000;
    // In memory where the system offers it: on a disk, removing so many folders takes minutes.
    const QString base = QFileInfo("/dev/shm").isWritable() ? "/dev/shm" : QDir::tempPath();
    QTemporaryDir place(base + "/orvelan-deep-XXXXXX");
    ASSERT_TRUE(place.isValid());
    const QString top = place.filePath("deep");
    ASSERT_TRUE(QDir().mkpath(top));
    const struct TChain {
        QString Top;
        ~TChain() { RemoveChain(Top); }
    } chain{top};
    MakeChain(top, depth, 5);

    Platform::ResetPermissionsKeeping(top, Keep);
    EXPECT_EQ(MarkedMode(top, 5), "0600");
    EXPECT_EQ(MarkedMode(top, depth), "0400") << "below the limit nothing changes";

    EXPECT_FALSE(Platform::RemoveFolderTree(top, Keep));
    EXPECT_EQ(MarkedMode(top, 5), "none") << "above the limit entries go";
    EXPECT_EQ(MarkedMode(top, depth), "0400");
}

// The rule is checked on the path, and again on every folder the walks open, by its identity: a protected
// folder met inside the tree (here through a bind mount) is neither emptied nor changed, and neither is
// another file system mounted there.
TEST_F(FolderRule, WalksLeaveProtectedFoldersAndOtherFileSystemsMetInsideTheTree) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount";
    Dir.Write("home/u/notes", "n");
    SetMode(At("home/u/notes"), 0400);
    Dir.Write("apps/Knjiga/knjiga", "x");
    ASSERT_TRUE(QDir().mkpath(At("apps/Knjiga/home")));
    ASSERT_TRUE(QDir().mkpath(At("apps/Knjiga/tmpfs")));
    if (QProcess::execute("mount", {"--bind", At("home/u"), At("apps/Knjiga/home")}) != 0)
        GTEST_SKIP() << "mounting is not allowed here";
    const bool tmpfs = QProcess::execute("mount", {"-t", "tmpfs", "none", At("apps/Knjiga/tmpfs")}) == 0;
    if (tmpfs) {
        Dir.Write("apps/Knjiga/tmpfs/kept", "k");
        SetMode(At("apps/Knjiga/tmpfs/kept"), 0400);
    }

    Platform::ResetPermissionsKeeping(At("apps/Knjiga"), Keep);
    const bool removed = Platform::RemoveFolderTree(At("apps/Knjiga"), Keep);
    const std::string notes = ModeOf(At("home/u/notes"));
    const std::string kept = ModeOf(At("apps/Knjiga/tmpfs/kept"));
    QProcess::execute("umount", {At("apps/Knjiga/home")});
    if (tmpfs)
        QProcess::execute("umount", {At("apps/Knjiga/tmpfs")});

    EXPECT_FALSE(removed);
    EXPECT_EQ(notes, "0400");
    EXPECT_FALSE(QFile::exists(At("apps/Knjiga/knjiga")));
    if (tmpfs) {
        EXPECT_EQ(kept, "0400");
    }
}
