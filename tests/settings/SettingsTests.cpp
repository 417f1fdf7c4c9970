/*
 * Tests TSettings, which loads values from a per-user file and an installation file, tracks
 * changes to each separately, and writes the changed files when DataModuleDestroy runs or the
 * object is destroyed; the last test covers WorkFolder and Platform::MakePrivateFolder. The
 * fixture installs appearance hooks that record every font size and skin passed on, so tests can
 * see which values reach the appearance layer during loading, and clears them in TearDown.
 * Locations point into a temporary folder whose files start missing; WriteUser and WriteApp create
 * them with the wrapping elements each file needs.
 */
#include "Exception.h"
#include "TempDir.h"
#include "WorkFolder.h"
#include "dmuSettings.h"
#include "platform.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <vector>

namespace {

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        TSettings::SetAppearanceHooks([this](int size) { FontCalls.push_back(size); },
                                      [this](const QString& skin) { SkinCalls.push_back(skin); });
    }
    void TearDown() override { TSettings::SetAppearanceHooks({}, {}); }

    // The user file comes first, then the installation file, matching the UserFile and AppFile
    // fields.
    TSettingsLocations Locations() const {
        return {Dir.File(QStringLiteral("config/Kalmo/Orvelan/postavke_lokalno.xml")),
                Dir.File(QStringLiteral("install/settings.xml"))};
    }
    QString UserFile() const { return Locations().UserFile; }
    QString AppFile() const { return Locations().AppFile; }
    void WriteUser(const QByteArray& settings) const {
        Dir.Write(QStringLiteral("config/Kalmo/Orvelan/postavke_lokalno.xml"),
                  "<Configuration><Settings>" + settings + "</Settings></Configuration>");
    }
    void WriteApp(const QByteArray& rsync) const {
        // Installation files get a windows-1250 declaration, so every test using WriteApp loads a
        // file declared in that encoding.
        Dir.Write(QStringLiteral("install/settings.xml"),
                  "<?xml version=\"1.0\" encoding=\"windows-1250\"?><Configuration><rsync>" + rsync +
                      "</rsync></Configuration>");
    }

    TestDir Dir;
    std::vector<int> FontCalls;
    std::vector<QString> SkinCalls;
};

} // namespace

TEST_F(SettingsTest, EmptyLocationsKeepChangesInMemoryOnly) {
    const QString before = QDir::currentPath();
    // The current folder becomes the empty temporary folder, so any file written to an empty or
    // relative path would show up there.
    ASSERT_TRUE(QDir::setCurrent(Dir.Path()));
    {
        TSettings s(TSettingsLocations{});
        s.SetSelectedCompany(QStringLiteral("Firma"));
        s.SetRsyncServer(QStringLiteral("srv"));
        EXPECT_EQ(s.SelectedCompany(), QStringLiteral("Firma"));
        // With empty locations nothing is saved, and both flags read false afterwards.
        const TSaveOutcome outcome = s.DataModuleDestroy();
        EXPECT_EQ(outcome.User, TSaveOutcome::Result::NotNeeded);
        EXPECT_EQ(outcome.App, TSaveOutcome::Result::NotNeeded);
        EXPECT_FALSE(s.UserSettingsModified());
        EXPECT_FALSE(s.AppSettingsModified());
    }
    // Hidden entries are included so that no dot-file escapes the check.
    EXPECT_TRUE(QDir(Dir.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    QDir::setCurrent(before);
}

TEST_F(SettingsTest, WithoutFilesEveryValueHasItsDefaultAndNothingIsWritten) {
    {
        TSettings s(Locations());
        EXPECT_EQ(s.FontSize(), 12);
        EXPECT_FALSE(s.OfflineMode());
        EXPECT_EQ(s.SkinName(), QStringLiteral("DevExpressStyle"));
        EXPECT_TRUE(s.SelectedCompany().isEmpty());
        EXPECT_TRUE(s.UserName().isEmpty());
        EXPECT_TRUE(s.RsyncUserName().isEmpty());
        EXPECT_TRUE(s.RsyncPassword().isEmpty());
        EXPECT_EQ(s.RsyncServer(), TSettings::DefaultRsyncServer);
        EXPECT_FALSE(s.RsyncServer().isEmpty());
        EXPECT_TRUE(s.RsyncModule().isEmpty());
        EXPECT_EQ(s.RsyncExtraParameters(), QStringLiteral("--no-p --no-g --chmod=ugo=rwX"));
        EXPECT_TRUE(s.IcaclsPermissions());
        EXPECT_EQ(s.RsyncBaseParameters(),
                  QStringLiteral("--contimeout=10 --exclude=*.filepart --copy-links --times --omit-dir-times "
                                 "--recursive --inplace --compress --verbose --stats --human-readable "
                                 "--info=progress2"));
        EXPECT_EQ(s.RsyncVerdinaParameters(), s.RsyncBaseParameters() + QStringLiteral(" --update"));
        EXPECT_FALSE(s.UserSettingsModified());
        EXPECT_FALSE(s.AppSettingsModified());
        // Loading with no files still passes the default font size and skin to the hooks, once
        // each.
        EXPECT_EQ(FontCalls, std::vector<int>({12}));
        EXPECT_EQ(SkinCalls, std::vector<QString>({QStringLiteral("DevExpressStyle")}));
    }
    EXPECT_FALSE(QFile::exists(UserFile()));
    EXPECT_FALSE(QFile::exists(AppFile()));
}

TEST_F(SettingsTest, LoadingAppliesTheFileValuesThroughTheChangeRules) {
    struct Case {
        const char* name;
        QByteArray user;
        int fontSize;
        std::vector<int> fontCalls;
        QString skin;
        std::vector<QString> skinCalls;
    };
    // Each case loads one user file and shows the change rules at work: a non-numeric size becomes
    // -1 and is passed on, a zero size is kept but not passed on, an empty skin is kept and not
    // passed on, and a negative FormVersion makes loading ignore the other values so defaults are
    // used.
    const std::vector<Case> cases = {
        {"not a number",
         "<FontSize>big</FontSize>",
         -1,
         {-1},
         TSettings::DefaultSkinName,
         {TSettings::DefaultSkinName}},
        {"zero font size",
         "<FontSize>0</FontSize>",
         0,
         {},
         TSettings::DefaultSkinName,
         {TSettings::DefaultSkinName}},
        {"empty skin", "<SkinName/><FontSize>9</FontSize>", 9, {9}, QString(), {}},
        {"negative FormVersion",
         "<FormVersion>-1</FormVersion><FontSize>9</FontSize><SkinName>Black</SkinName><UserName>u</UserName>"
         "<SelectedCompany>c</SelectedCompany><OfflineMode>TRUE</OfflineMode>",
         12,
         {12},
         TSettings::DefaultSkinName,
         {TSettings::DefaultSkinName}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FontCalls.clear();
        SkinCalls.clear();
        WriteUser(c.user);
        const TSettings s(Locations());
        EXPECT_EQ(s.FontSize(), c.fontSize);
        EXPECT_EQ(FontCalls, c.fontCalls);
        EXPECT_EQ(s.SkinName(), c.skin);
        EXPECT_EQ(SkinCalls, c.skinCalls);
        // No case loads a user name, company or offline mode, and loading never counts as a
        // change.
        EXPECT_TRUE(s.UserName().isEmpty());
        EXPECT_TRUE(s.SelectedCompany().isEmpty());
        EXPECT_FALSE(s.OfflineMode());
        EXPECT_FALSE(s.UserSettingsModified());
    }
}

TEST_F(SettingsTest, ParameterSetsEqualToTheBuiltInTextLoadAsEmptyFields) {
    // The base parameters equal the built-in text, the other set is custom, and IcaclsPermissions
    // is an empty element.
    WriteApp("<RsyncBaseParameters>" + TSettings::LauncherDefaultParameters.toUtf8() +
             "</RsyncBaseParameters><RsyncVerdinaParameters>--custom</RsyncVerdinaParameters>"
             "<IcaclsPermissions></IcaclsPermissions>");
    TSettings s(Locations());
    EXPECT_EQ(s.RsyncBaseParameters(), TSettings::LauncherDefaultParameters);
    EXPECT_EQ(s.RsyncVerdinaParameters(), QStringLiteral("--custom"));
    EXPECT_FALSE(s.IcaclsPermissions()); // an empty boolean element reads as false
    // Loading such a file leaves it unmodified.
    EXPECT_FALSE(s.AppSettingsModified());
    // The field is empty, so writing the built-in text is a change that keeps it empty.
    s.SetRsyncBaseParameters(TSettings::LauncherDefaultParameters);
    EXPECT_TRUE(s.AppSettingsModified());
    EXPECT_EQ(s.RsyncBaseParameters(), TSettings::LauncherDefaultParameters);
    // Saving now stores the built-in text explicitly while keeping the custom value.
    EXPECT_EQ(s.DataModuleDestroy().App, TSaveOutcome::Result::Written);
    const QByteArray written = TestDir::Read(AppFile());
    EXPECT_TRUE(written.contains(
        QByteArray("<RsyncBaseParameters>" + TSettings::LauncherDefaultParameters.toUtf8() + "</")));
    EXPECT_TRUE(written.contains("<RsyncVerdinaParameters>--custom</"));
}

TEST_F(SettingsTest, EachWriteRaisesItsOwnFlagOnlyOnChange) {
    struct Case {
        const char* name;
        std::function<void(TSettings&)> same;
        std::function<void(TSettings&)> change;
        bool user;
    };
    // Each case first sets the value already in place, which must raise no flag, then a different
    // one, which must raise only the flag of its own file: the user file for the first five
    // settings, the installation file for the other eight.
    const std::vector<Case> cases = {
        {"FontSize", [](TSettings& s) { s.SetFontSize(12); }, [](TSettings& s) { s.SetFontSize(14); }, true},
        {"OfflineMode", [](TSettings& s) { s.SetOfflineMode(false); },
         [](TSettings& s) { s.SetOfflineMode(true); }, true},
        {"SkinName", [](TSettings& s) { s.SetSkinName(TSettings::DefaultSkinName); },
         [](TSettings& s) { s.SetSkinName(QStringLiteral("Black")); }, true},
        {"SelectedCompany", [](TSettings& s) { s.SetSelectedCompany(QString()); },
         [](TSettings& s) { s.SetSelectedCompany(QStringLiteral("Firma")); }, true},
        {"UserName", [](TSettings& s) { s.SetUserName(QString()); },
         [](TSettings& s) { s.SetUserName(QStringLiteral("u")); }, true},
        {"RsyncUserName", [](TSettings& s) { s.SetRsyncUserName(QString()); },
         [](TSettings& s) { s.SetRsyncUserName(QStringLiteral("u")); }, false},
        {"RsyncPassword", [](TSettings& s) { s.SetRsyncPassword(QString()); },
         [](TSettings& s) { s.SetRsyncPassword(QStringLiteral("p")); }, false},
        {"RsyncServer", [](TSettings& s) { s.SetRsyncServer(TSettings::DefaultRsyncServer); },
         [](TSettings& s) { s.SetRsyncServer(QStringLiteral("h")); }, false},
        {"RsyncModule", [](TSettings& s) { s.SetRsyncModule(QString()); },
         [](TSettings& s) { s.SetRsyncModule(QStringLiteral("m")); }, false},
        {"IcaclsPermissions", [](TSettings& s) { s.SetIcaclsPermissions(true); },
         [](TSettings& s) { s.SetIcaclsPermissions(false); }, false},
        {"RsyncExtraParameters",
         [](TSettings& s) { s.SetRsyncExtraParameters(QStringLiteral("--no-p --no-g --chmod=ugo=rwX")); },
         [](TSettings& s) { s.SetRsyncExtraParameters(QStringLiteral("-x")); }, false},
        {"RsyncBaseParameters", [](TSettings& s) { s.SetRsyncBaseParameters(QString()); },
         [](TSettings& s) { s.SetRsyncBaseParameters(QStringLiteral("-a")); }, false},
        {"RsyncVerdinaParameters", [](TSettings& s) { s.SetRsyncVerdinaParameters(QString()); },
         [](TSettings& s) { s.SetRsyncVerdinaParameters(QStringLiteral("-a")); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TSettings s(Locations());
        c.same(s);
        EXPECT_FALSE(s.UserSettingsModified());
        EXPECT_FALSE(s.AppSettingsModified());
        c.change(s);
        EXPECT_EQ(s.UserSettingsModified(), c.user);
        EXPECT_EQ(s.AppSettingsModified(), !c.user);
        // Saving writes only the flagged file, and afterwards both flags are clear.
        const TSaveOutcome outcome = s.DataModuleDestroy();
        EXPECT_EQ(outcome.User, c.user ? TSaveOutcome::Result::Written : TSaveOutcome::Result::NotNeeded);
        EXPECT_EQ(outcome.App, c.user ? TSaveOutcome::Result::NotNeeded : TSaveOutcome::Result::Written);
        EXPECT_EQ(QFile::exists(UserFile()), c.user);
        EXPECT_EQ(QFile::exists(AppFile()), !c.user);
        EXPECT_FALSE(s.UserSettingsModified() || s.AppSettingsModified());
        // Files are removed so the next case starts from defaults.
        QFile::remove(UserFile());
        QFile::remove(AppFile());
    }
}

TEST_F(SettingsTest, NewFilesAreWrittenByteExactly) {
    {
        // The object is destroyed at the end of the block, which saves both files without an
        // explicit DataModuleDestroy call.
        TSettings s(Locations());
        s.SetFontSize(14);
        s.SetUserName(QStringLiteral("Đuro"));
        s.SetRsyncModule(QStringLiteral("verdina"));
    }
    // Compared as strings so a mismatch prints both texts; the expected files come from the test
    // data folder.
    EXPECT_EQ(TestDir::Read(UserFile()).toStdString(),
              TestDir::Read(TestDataDir() + QStringLiteral("/settings/user_new.expected.xml")).toStdString());
    EXPECT_EQ(TestDir::Read(AppFile()).toStdString(),
              TestDir::Read(TestDataDir() + QStringLiteral("/settings/app_new.expected.xml")).toStdString());
}

TEST_F(SettingsTest, ValuesSurviveAShutdownAndTheNextStart) {
    {
        TSettings s(Locations());
        s.SetUserName(QStringLiteral("Ćiro Šušnjić"));
        s.SetSelectedCompany(QStringLiteral("Žuti d.o.o."));
        s.SetOfflineMode(true);
        // Characters with XML meaning, including text that already looks escaped, must come back
        // exactly.
        s.SetRsyncPassword(QStringLiteral("a&b<c&amp;"));
        s.SetRsyncModule(QStringLiteral("   "));
        s.SetIcaclsPermissions(false);
        s.SetRsyncVerdinaParameters(QStringLiteral("--custom"));
    }
    const TSettings s(Locations());
    EXPECT_EQ(s.UserName(), QStringLiteral("Ćiro Šušnjić"));
    EXPECT_EQ(s.SelectedCompany(), QStringLiteral("Žuti d.o.o."));
    EXPECT_TRUE(s.OfflineMode());
    EXPECT_EQ(s.RsyncPassword(), QStringLiteral("a&b<c&amp;"));
    // The module made only of spaces comes back empty.
    EXPECT_TRUE(s.RsyncModule().isEmpty());
    EXPECT_FALSE(s.IcaclsPermissions());
    EXPECT_EQ(s.RsyncVerdinaParameters(), QStringLiteral("--custom"));
    // The base parameters were never set, so they still read as the built-in text after the
    // restart.
    EXPECT_EQ(s.RsyncBaseParameters(), TSettings::LauncherDefaultParameters);
}

TEST_F(SettingsTest, AnExistingFileKeepsItsEncodingAndUnknownElements) {
    // Starts with a UTF-8 byte order mark and holds one element outside rsync and one inside it
    // that the settings do not use.
    Dir.Write(QStringLiteral("install/settings.xml"),
              "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<Configuration><Extra>x</Extra><rsync><Module>m</Module>"
              "<Local>y</Local></rsync></Configuration>");
    WriteUser("<FontSize>10</FontSize>");
    {
        TSettings s(Locations());
        s.SetRsyncModule(QStringLiteral("n"));
        s.SetFontSize(11);
    }
    const QByteArray app = TestDir::Read(AppFile());
    // The rewrite keeps the mark, gets a full declaration, CRLF line ends and two-space
    // indentation, and keeps unknown elements where they were.
    EXPECT_TRUE(
        app.startsWith("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\r\n"));
    EXPECT_TRUE(
        app.contains("  <Extra>x</Extra>\r\n  <rsync>\r\n    <Module>n</Module>\r\n    <Local>y</Local>\r\n"))
        << app.constData();
    const QByteArray user = TestDir::Read(UserFile());
    // The user file had no mark or declaration, yet its rewrite starts the same way.
    EXPECT_TRUE(
        user.startsWith("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\r\n"));
    EXPECT_TRUE(user.contains("<FontSize>11</FontSize>"));
}

TEST_F(SettingsTest, ReadOnlyOrFailedFilesLoseTheirChangesButTheOtherFileIsWritten) {
    WriteApp("<Module>m</Module>");
    const QByteArray appBefore = TestDir::Read(AppFile());
    // Removing the owner write bit makes the installation file read-only.
    ASSERT_TRUE(QFile::setPermissions(AppFile(), QFile::ReadOwner | QFile::ReadGroup));
    {
        TSettings s(Locations());
        EXPECT_EQ(s.RsyncModule(), QStringLiteral("m"));
        s.SetRsyncModule(QStringLiteral("n"));
        s.SetFontSize(20);
        const TSaveOutcome outcome = s.DataModuleDestroy();
        // The read-only file is reported as such rather than as a failure, and the user file is
        // still written.
        EXPECT_EQ(outcome.App, TSaveOutcome::Result::ReadOnly);
        EXPECT_EQ(outcome.User, TSaveOutcome::Result::Written);
    }
    EXPECT_EQ(TestDir::Read(AppFile()), appBefore);
    EXPECT_TRUE(TestDir::Read(UserFile()).contains("<FontSize>20</FontSize>"));
    // A fresh object reports the read-only file as not writable.
    EXPECT_FALSE(TSettings(Locations()).AppSettingsWritable());
    QFile::remove(AppFile());
    EXPECT_TRUE(TSettings(Locations()).AppSettingsWritable())
        << "a missing file in a folder that may be written";

    // A user folder that cannot be created: a plain file stands where the folder should be.
    QFile::remove(UserFile());
    Dir.Write(QStringLiteral("blocked"), "x");
    // The user path runs through a plain file, so its folders cannot be made; install2 does not
    // exist yet but can be created.
    const TSettingsLocations blocked{Dir.File(QStringLiteral("blocked/Kalmo/postavke_lokalno.xml")),
                                     Dir.File(QStringLiteral("install2/settings.xml"))};
    TSettings s(blocked);
    s.SetFontSize(20);
    s.SetRsyncModule(QStringLiteral("n"));
    const TSaveOutcome outcome = s.DataModuleDestroy();
    EXPECT_EQ(outcome.User, TSaveOutcome::Result::Failed);
    // The failure message names the file that could not be written.
    EXPECT_TRUE(outcome.UserError.contains(blocked.UserFile)) << outcome.UserError.toStdString();
    EXPECT_EQ(outcome.App, TSaveOutcome::Result::Written);
    EXPECT_TRUE(QFile::exists(blocked.AppFile));
    // The user flag is cleared even though saving failed, so that change is lost.
    EXPECT_FALSE(s.UserSettingsModified());
}

TEST_F(SettingsTest, AFileThatIsNotXmlStopsTheStartUp) {
    // Unclosed elements: construction throws EFileError naming the file instead of loading
    // defaults.
    Dir.Write(QStringLiteral("install/settings.xml"), "<Configuration><rsync>");
    try {
        TSettings s(Locations());
        FAIL() << "no error";
    } catch (const EFileError& e) {
        EXPECT_TRUE(e.Message().contains(AppFile())) << e.Message().toStdString();
    }
}

TEST_F(SettingsTest, AnInstallationFileThisProgramCreatesIsReadableByEveryUserWhateverTheUmask) {
    // A umask of 077 would make new files 0600; the old mask is restored right after the block.
    const mode_t saved = ::umask(077);
    {
        TSettings s(Locations());
        s.SetRsyncServer(QStringLiteral("update.example"));
        s.SetFontSize(9);
    }
    ::umask(saved);
    const auto mode = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    EXPECT_EQ(mode(AppFile()), 0644u) << "every user's launcher reads the installation's account";
    EXPECT_EQ(mode(UserFile()), 0600u) << "the per-user file stays as the umask makes it";

    // An existing file keeps the mode its owner gave it.
    ASSERT_EQ(::chmod(QFile::encodeName(AppFile()).constData(), 0640), 0);
    {
        TSettings s(Locations());
        s.SetRsyncServer(QStringLiteral("other.example"));
    }
    EXPECT_EQ(mode(AppFile()), 0640u);
}

TEST(WorkFolder, IsTheCurrentFolderUnlessTheInstallationIsNotTheUsersToWrite) {
    TestDir dir;
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    const QByteArray savedHome = qgetenv("HOME");
    // An absolute XDG_DATA_HOME is used as the base of the per-user folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.File(QStringLiteral("data"))));
    EXPECT_EQ(WorkFolder::PerUser(), dir.File(QStringLiteral("data/Kalmo/Orvelan")));
    qputenv("XDG_DATA_HOME", "relative/data"); // not absolute: ignored, as the XDG rules say
    qputenv("HOME", QFile::encodeName(dir.File(QStringLiteral("home"))));
    EXPECT_EQ(WorkFolder::PerUser(), dir.File(QStringLiteral("home/.local/share/Kalmo/Orvelan")));

    // An installation this user may write to: the folder the program was started in, and nothing is made.
    const QString started = QDir::currentPath();
    // The temporary folder is writable by this user, so Enter returns the current folder and
    // leaves it unchanged.
    EXPECT_EQ(WorkFolder::Enter(dir.Path()), started);
    EXPECT_EQ(QDir::currentPath(), started);
    // The home folder was never created, so no per-user folder was made.
    EXPECT_FALSE(QFile::exists(dir.File(QStringLiteral("home"))));
    qputenv("XDG_DATA_HOME", savedData);
    qputenv("HOME", savedHome);

    // The per-user folder is made private, every missing folder on the way too; existing ones keep theirs.
    ASSERT_TRUE(QDir().mkpath(dir.File(QStringLiteral("p"))));
    // p already exists with mode 0755, so the check below shows an existing folder keeps its mode.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.File(QStringLiteral("p"))).constData(), 0755), 0);
    ASSERT_TRUE(Platform::MakePrivateFolder(dir.File(QStringLiteral("p/share/Kalmo/Orvelan"))));
    const auto mode = [&](const char* path) {
        struct stat st {};
        return ::stat(QFile::encodeName(dir.File(QLatin1String(path))).constData(), &st) == 0
                   ? st.st_mode & 07777
                   : 0u;
    };
    EXPECT_EQ(mode("p"), 0755u);
    // Every folder the call created is 0700.
    for (const char* made : {"p/share", "p/share/Kalmo", "p/share/Kalmo/Orvelan"})
        EXPECT_EQ(mode(made), 0700u) << made;
    dir.Write(QStringLiteral("file"), "x");
    // A path through a plain file cannot be created, so the call returns false.
    EXPECT_FALSE(Platform::MakePrivateFolder(dir.File(QStringLiteral("file/sub"))));
}
