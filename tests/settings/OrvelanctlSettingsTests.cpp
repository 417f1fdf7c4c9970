/*
 * Runs the settings command of the tool whose path ORVELANCTL_PATH gives as a child process and
 * checks its output, exit status and the files it leaves behind. A fixture gives each test a
 * temporary folder, passes an installation file and a user file inside it on the command line
 * unless told not to, and points XDG_CONFIG_HOME into that folder so the default user file also
 * lands there. Tests cover show in plain and JSON form with the password masked, set with value
 * checks and case-insensitive names, the exit statuses 0, 1 and 2, and the per-user work folder
 * for an unprivileged user.
 */
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Result of one run; Exit stays -1 when the process did not finish in time or did not exit
// normally, so any test comparing it to 0, 1 or 2 fails.
struct TRun {
    int Exit = -1;
    QString Out;
    QString Err;
};

class OrvelanctlSettings : public ::testing::Test {
protected:
    // Both files sit in subfolders that do not exist at first, so a test can see whether a run
    // created them.
    QString AppFile() const { return Dir.File(QStringLiteral("install/settings.xml")); }
    QString UserFile() const { return Dir.File(QStringLiteral("user/postavke_lokalno.xml")); }

    // Builds the command line as settings followed by args, then the two file options when
    // explicitFiles is true; passing false lets a test give its own paths or rely on the defaults.
    TRun Run(QStringList args, bool explicitFiles = true) const {
        if (explicitFiles)
            args << QStringLiteral("--app-file") << AppFile() << QStringLiteral("--user-file") << UserFile();
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Redirecting XDG_CONFIG_HOME keeps a run without file options from touching the real
        // user's configuration.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Dir.File(QStringLiteral("xdg")));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(ORVELANCTL_PATH), QStringList{QStringLiteral("settings")} + args);
        TRun run;
        // A run that exceeds 60 seconds or ends by a crash returns with Exit at -1 and no captured
        // output.
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
            return run;
        run.Exit = process.exitCode();
        run.Out = QString::fromUtf8(process.readAllStandardOutput());
        run.Err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    TestDir Dir;
};

} // namespace

TEST_F(OrvelanctlSettings, ShowJsonListsEveryPropertyInTableOrderWithTheSecretMasked) {
    // The password holds an escaped ampersand: the masked output must not contain it, and the
    // unmasked one must show it decoded.
    Dir.Write(
        QStringLiteral("install/settings.xml"),
        "<Configuration><rsync><Password>tajna&amp;1</Password><Module>m</Module></rsync></Configuration>");
    const TRun run = Run({QStringLiteral("show"), QStringLiteral("--json")});
    ASSERT_EQ(run.Exit, 0) << run.Err.toStdString();
    EXPECT_FALSE(run.Out.contains(QStringLiteral("tajna")));

    QStringList keys;
    // Keys are collected in the order they appear in the raw text, since QJsonObject keeps its
    // keys sorted and would lose the order being checked.
    const QRegularExpression key(QStringLiteral("\"(\\w+)\":"));
    for (auto it = key.globalMatch(run.Out); it.hasNext();)
        keys << it.next().captured(1);
    EXPECT_EQ(keys, QStringList({"FontSize", "OfflineMode", "SkinName", "SelectedCompany", "UserName",
                                 "RsyncUserName", "RsyncPassword", "RsyncServer", "RsyncModule",
                                 "IcaclsPermissions", "RsyncExtraParameters", "RsyncBaseParameters",
                                 "RsyncVerdinaParameters", "WorkFolder"}));

    QJsonParseError error{};
    const QJsonObject json = QJsonDocument::fromJson(run.Out.toUtf8(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << run.Out.toStdString();
    // Values absent from the file show their defaults, with numbers and booleans as JSON types
    // rather than strings.
    EXPECT_EQ(json.value("FontSize"), QJsonValue(12));
    EXPECT_EQ(json.value("OfflineMode"), QJsonValue(false));
    EXPECT_EQ(json.value("IcaclsPermissions"), QJsonValue(true));
    EXPECT_EQ(json.value("RsyncPassword"), QJsonValue("***"));
    EXPECT_EQ(json.value("RsyncModule"), QJsonValue("m"));
    // Only the ending is checked here, not the whole parameter text.
    EXPECT_TRUE(json.value("RsyncVerdinaParameters").toString().endsWith(" --update"));
    EXPECT_TRUE(json.value("UserName").toString().isEmpty());

    const TRun secrets =
        Run({QStringLiteral("show"), QStringLiteral("--json"), QStringLiteral("--show-secrets")});
    EXPECT_EQ(QJsonDocument::fromJson(secrets.Out.toUtf8()).object().value("RsyncPassword"),
              QJsonValue("tajna&1"));
    const TRun plain = Run({QStringLiteral("show")});
    // The plain form prints one name=value line per setting, with the password masked the same
    // way.
    EXPECT_TRUE(plain.Out.contains(QStringLiteral("RsyncPassword=***\n")));
    EXPECT_FALSE(plain.Out.contains(QStringLiteral("tajna")));
    EXPECT_FALSE(QFile::exists(UserFile())); // showing writes nothing
}

TEST_F(OrvelanctlSettings, SetWritesOnlyTheFilesWhoseValuesChanged) {
    // The first run sets only user-file settings, so the installation file must not appear; the
    // non-ASCII name checks that UTF-8 survives the round trip.
    TRun run = Run({QStringLiteral("set"), QStringLiteral("FontSize=14"), QStringLiteral("OfflineMode=YES"),
                    QStringLiteral("UserName=Đurđa")});
    ASSERT_EQ(run.Exit, 0) << run.Err.toStdString();
    EXPECT_TRUE(QFile::exists(UserFile()));
    EXPECT_FALSE(QFile::exists(AppFile()));

    run = Run({QStringLiteral("set"), QStringLiteral("RsyncPassword=s3cr&t"),
               QStringLiteral("IcaclsPermissions=0"), QStringLiteral("RsyncBaseParameters=-a")});
    ASSERT_EQ(run.Exit, 0) << run.Err.toStdString();
    // The password must not be echoed on either stream.
    EXPECT_FALSE(QString(run.Out + run.Err).contains(QStringLiteral("s3cr")));
    const QByteArray user = TestDir::Read(UserFile());
    const QByteArray app = TestDir::Read(AppFile());

    // The same values again change nothing, so neither file is rewritten.
    QFile::setPermissions(UserFile(), QFile::ReadOwner);
    // With both files read-only, any attempt to rewrite them would fail with status 1, so exit 0
    // shows nothing was written; FontSize=+14 must parse as the same value 14.
    QFile::setPermissions(AppFile(), QFile::ReadOwner);
    run =
        Run({QStringLiteral("set"), QStringLiteral("FontSize=+14"), QStringLiteral("RsyncPassword=s3cr&t")});
    EXPECT_EQ(run.Exit, 0) << run.Err.toStdString();

    const QJsonObject json = QJsonDocument::fromJson(Run({QStringLiteral("show"), QStringLiteral("--json"),
                                                          QStringLiteral("--show-secrets")})
                                                         .Out.toUtf8())
                                 .object();
    EXPECT_EQ(json.value("FontSize"), QJsonValue(14));
    EXPECT_EQ(json.value("OfflineMode"), QJsonValue(true));
    EXPECT_EQ(json.value("UserName"), QJsonValue(QStringLiteral("Đurđa")));
    EXPECT_EQ(json.value("RsyncPassword"), QJsonValue("s3cr&t"));
    EXPECT_EQ(json.value("IcaclsPermissions"), QJsonValue(false));
    EXPECT_EQ(json.value("RsyncBaseParameters"), QJsonValue("-a"));
    // Byte equality confirms the read-only files were left untouched.
    EXPECT_EQ(TestDir::Read(UserFile()), user);
    EXPECT_EQ(TestDir::Read(AppFile()), app);
}

TEST_F(OrvelanctlSettings, BadArgumentsExitWithStatusTwoAndWriteNothing) {
    // Each case is a malformed command: unknown name, trailing text, empty value, a number too
    // large for the field, boolean words that are not accepted, an assignment without '=', an
    // empty name, no assignments, an option set does not take, an unknown option, a stray
    // argument, an option missing its value, an unknown command and no command at all.
    const QList<QStringList> cases = {
        {"set", "Nope=1"},
        {"set", "FontSize=12x"},
        {"set", "FontSize="},
        {"set", "FontSize=99999999999"},
        {"set", "OfflineMode=maybe"},
        {"set", "OfflineMode=Y"},
        {"set", "RsyncPassword=hunter2", "FontSize"},
        {"set", "=5"},
        {"set"},
        {"set", "FontSize=3", "--json"},
        {"show", "--bogus"},
        {"show", "extra"},
        {"show", "--app-file"},
        {"frobnicate"},
        {},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        // File options are left off for the empty case, so the command stays empty, and for the
        // case that already ends in --app-file, so the dangling option stays last.
        const TRun run = Run(args, !args.isEmpty() && !args.contains(QStringLiteral("--app-file")));
        EXPECT_EQ(run.Exit, 2);
        // Each error is reported as exactly one line on standard error.
        EXPECT_EQ(run.Err.count(QLatin1Char('\n')), 1) << run.Err.toStdString();
        // A rejected run must not leak the password given beside the bad argument.
        EXPECT_FALSE(run.Err.contains(QStringLiteral("hunter2")));
        EXPECT_FALSE(QFile::exists(UserFile()));
        EXPECT_FALSE(QFile::exists(AppFile()));
    }
}

TEST_F(OrvelanctlSettings, SetTakesOnlyValuesTheLauncherCanShowAndNamesInAnyCase) {
    const struct {
        QStringList Assignments;
        QString ErrorHas; // empty: accepted
    } cases[] = {
        {{"FontSize=0"}, {}},
        {{"FontSize=8", "fontsize=14"}, {}},
        {{"FONTSIZE=7"},
         "FontSize must be 0 (leave the font as it is) or a size the launcher offers: "
         "8, 9, 10, 11, 12, 13, 14, got 7"},
        {{"FontSize=15"}, "offers: 8, 9, 10, 11, 12, 13, 14, got 15"},
        {{"FontSize=-1"}, "got -1"},
        {{"skinname=Xmas2008Blue", "SKINNAME=Black"}, {}},
        {{"SkinName=black"},
         "SkinName must be one of the 20 skins, spelt as here: Black, Blue, Blueprint, "
         "Coffee, DarkSide, DevExpressStyle, Foggy, GlassOceans, Lilian, LiquidSky, McSkin, "
         "MoneyTwins, Seven, SharpPlus, Silver, Springtime, Summer2008, Valentine, "
         "Whiteprint, Xmas2008Blue; got \"black\""},
        {{"SkinName="}, "got \"\""},
        {{"rsyncserver=update.example.hr"}, {}},
        {{"RsyncServer="}, "RsyncServer must name the update server; it cannot be empty"},
        {{"RsyncModule=m", "RsyncServer= \t"}, "cannot be empty"},
        {{"FontSiz=12"}, "unknown setting \"FontSiz\"; the closest: FontSize"},
        {{"rsyncservr=x"}, "the closest: RsyncServer"},
        {{"UserNmae=x"}, "the closest: UserName"},
        {{"Server=x"}, "the closest: RsyncServer\n"},
        {{"RsyncXParameters=x"}, "the closest: RsyncExtraParameters, RsyncBaseParameters\n"},
    };
    // Both files are removed first so each case starts from defaults and a rejected case can be
    // shown to have written nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Assignments.join(' ').toStdString());
        QFile::remove(UserFile());
        QFile::remove(AppFile());
        // A case with one valid and one invalid assignment, such as RsyncModule=m with a blank
        // RsyncServer, still writes no file: the run is all or nothing, and a name given twice in
        // different case takes the later value.
        const TRun run = Run(QStringList{QStringLiteral("set")} + c.Assignments);
        if (c.ErrorHas.isEmpty()) {
            EXPECT_EQ(run.Exit, 0) << run.Err.toStdString();
            EXPECT_TRUE(run.Err.isEmpty()) << run.Err.toStdString();
            continue;
        }
        EXPECT_EQ(run.Exit, 2);
        // Where the expected text ends in a newline, it also proves the list of suggestions stops
        // there.
        EXPECT_TRUE(run.Err.contains(c.ErrorHas)) << run.Err.toStdString();
        EXPECT_TRUE(run.Out.isEmpty()) << run.Out.toStdString();
        EXPECT_FALSE(QFile::exists(UserFile()));
        EXPECT_FALSE(QFile::exists(AppFile()));
    }

    // A name in another case changes the setting of that name.
    ASSERT_EQ(Run({QStringLiteral("set"), QStringLiteral("fontSIZE=9"), QStringLiteral("skinname=Coffee"),
                   QStringLiteral("RSYNCSERVER=u.example.hr")})
                  .Exit,
              0);
    const QJsonObject json =
        QJsonDocument::fromJson(Run({QStringLiteral("show"), QStringLiteral("--json")}).Out.toUtf8())
            .object();
    EXPECT_EQ(json.value("FontSize"), QJsonValue(9));
    EXPECT_EQ(json.value("SkinName"), QJsonValue("Coffee"));
    EXPECT_EQ(json.value("RsyncServer"), QJsonValue("u.example.hr"));
}

TEST_F(OrvelanctlSettings, AChangeThatCannotBeSavedExitsWithStatusOne) {
    Dir.Write(QStringLiteral("install/settings.xml"),
              "<Configuration><rsync><Module>m</Module></rsync></Configuration>");
    const QByteArray before = TestDir::Read(AppFile());
    // The installation file is made read-only while the user file does not exist yet.
    QFile::setPermissions(AppFile(), QFile::ReadOwner | QFile::ReadGroup);
    TRun run = Run({QStringLiteral("set"), QStringLiteral("RsyncModule=n"), QStringLiteral("FontSize=9")});
    EXPECT_EQ(run.Exit, 1);
    // The error names the file that could not be saved.
    EXPECT_TRUE(run.Err.contains(AppFile())) << run.Err.toStdString();
    EXPECT_EQ(TestDir::Read(AppFile()), before);
    // The user-file change is still saved although the installation file failed.
    EXPECT_TRUE(TestDir::Read(UserFile()).contains("<FontSize>9</FontSize>"));

    // The user folder cannot be created: a plain file stands in its place.
    Dir.Write(QStringLiteral("blocker"), "x");
    // false keeps the fixture from adding its own file options, so the blocked user path is the
    // one used.
    run = Run({QStringLiteral("set"), QStringLiteral("SkinName=Black"), QStringLiteral("--user-file"),
               Dir.File(QStringLiteral("blocker/u.xml")), QStringLiteral("--app-file"), AppFile()},
              false);
    EXPECT_EQ(run.Exit, 1);
    EXPECT_TRUE(run.Err.contains(Dir.File(QStringLiteral("blocker/u.xml")))) << run.Err.toStdString();
}

TEST_F(OrvelanctlSettings, UnreadableFileIsReportedWithItsName) {
    // An XML document with unclosed elements; reading it fails and the run stops with status 2
    // before printing anything.
    Dir.Write(QStringLiteral("user/postavke_lokalno.xml"), "<Configuration><Settings>");
    const TRun run = Run({QStringLiteral("show")});
    EXPECT_EQ(run.Exit, 2);
    EXPECT_TRUE(run.Err.contains(UserFile())) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.isEmpty());
}

TEST_F(OrvelanctlSettings, WithoutOptionsTheUserFileIsTheLaunchersOwn) {
    // Without file options the tool uses its default user file under XDG_CONFIG_HOME, which the
    // fixture points into the temporary folder.
    const TRun run = Run({QStringLiteral("set"), QStringLiteral("FontSize=13")}, false);
    EXPECT_EQ(run.Exit, 0) << run.Err.toStdString();
    EXPECT_TRUE(TestDir::Read(Dir.File(QStringLiteral("xdg/Kalmo/Orvelan/postavke_lokalno.xml")))
                    .contains("<FontSize>13</FontSize>"));
}

TEST_F(OrvelanctlSettings, ShowNamesTheWorkFolderAFolderOfTheUsersOwnWhenTheInstallationIsNotTheirs) {
    // This build's folder is root's to write: for root the work folder is the current one.
    TRun run = Run({QStringLiteral("show"), QStringLiteral("--json")});
    ASSERT_EQ(run.Exit, 0) << run.Err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(run.Out.toUtf8()).object().value("WorkFolder").toString(),
              QDir::currentPath());
    // The rest needs root, since switching to uid 65534 takes that privilege.
    if (::geteuid() != 0)
        GTEST_SKIP() << "showing the per-user folder needs root, to switch to an ordinary user with setpriv";

    // nobody may not write to the folder of the executable: it gets ~/.local/share/Kalmo/Orvelan, private.
    const QString home = Dir.File(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home));
    // The home folder is given to uid and gid 65534 so the switched process can create its work
    // folder there.
    ASSERT_EQ(::chown(QFile::encodeName(home).constData(), 65534, 65534), 0);
    // Read and search access for others lets the unprivileged process reach the home folder inside
    // the temporary folder.
    ASSERT_EQ(::chmod(QFile::encodeName(Dir.Path()).constData(), 0755), 0);
    QProcess process;
    // A fresh environment holds only HOME and PATH, so no XDG variable redirects the data folder
    // and it falls under HOME.
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(QStringLiteral("/"));
    process.start(QStringLiteral("setpriv"),
                  {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                   QStringLiteral("--clear-groups"), QStringLiteral(ORVELANCTL_PATH),
                   QStringLiteral("settings"), QStringLiteral("show")});
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QString work = home + QStringLiteral("/.local/share/Kalmo/Orvelan");
    // WorkFolder is the last line of the plain output.
    EXPECT_TRUE(out.endsWith(QStringLiteral("WorkFolder=") + work + QLatin1Char('\n'))) << out.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(work).constData(), &st), 0);
    // The created folder is open only to its owner, and the owner is the switched user.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, 65534u);
}
