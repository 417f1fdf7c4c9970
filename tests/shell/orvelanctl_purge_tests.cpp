// orvelanctl purge, through the built tool, in a temporary folder that poses as the home folder and the
// launcher's working folder.

#include "TempDir.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Status is the exit code, or -1 when the process crashed or was killed, which matches no expected
// status. Out is decoded as UTF-8; Err is kept as raw bytes.
struct CtlRun {
    int Status = -1;
    QString Out;
    QByteArray Err;
};

class OrvelanctlPurge : public ::testing::Test {
protected:
    void SetUp() override {
        // The canonical form resolves any symbolic links in the temporary folder's own path. That
        // leaves lnk, made below, as the only link the tool can meet on the way to an application
        // folder.
        Root = QFileInfo(Dir.Path()).canonicalFilePath();
        Dir.Write("home/u/.ssh/id_rsa", "key");
        Dir.Write("home/u/sub/a.exe", "a");
        Dir.Write("apps/Knjiga/k.exe", "k");
        Dir.Write("apps/Knjiga/data/ledger.db", "l");
        Dir.Write("apps/Blagajna/b.exe", "b");
        ASSERT_TRUE(QDir().mkpath(At("opt/orvelan")));
        // lnk points at the home folder, so Veza's "lnk\sub\a.exe" reaches home/u/sub only through
        // a symbolic link.
        ASSERT_TRUE(QFile::link(At("home/u"), At("opt/orvelan/lnk")));
        // The settings use Windows backslashes, so the absolute name for Korijen is written the
        // same way. It names a file directly in the folder above HOME.
        const QString absoluteHome = QString(At("home/x.exe")).replace('/', '\\');
        // Relative names are taken from opt/orvelan, so "..\..\apps\Knjiga\k.exe" gives the folder
        // Root/apps/Knjiga. Nema points to a folder that is never made, Portal is a link, and
        // Dvaput appears in two groups with different folders.
        Dir.Write("opt/orvelan/postavke.xml",
                  ("<postavke><company><firma>Acme d.o.o.</firma>"
                   "<group><grupa>Financije</grupa>" +
                   App("Knjiga", "..\\..\\apps\\Knjiga\\k.exe") +
                   App("Blagajna", "..\\..\\apps\\Blagajna\\b.exe") + App("Doma", "..\\..\\home\\x.exe") +
                   App("Korijen", absoluteHome) + App("Veza", "lnk\\sub\\a.exe") +
                   App("Nema", "..\\..\\apps\\Nema\\n.exe") + App("Portal", "https://portal.example/") +
                   App("Dvaput", "..\\..\\apps\\Knjiga\\k.exe") + "</group><group><grupa>Drugo</grupa>" +
                   App("Dvaput", "..\\..\\apps\\Blagajna\\b.exe") + "</group></company></postavke>")
                      .toUtf8());
    }

    // The name and file are inserted without escaping, so they must hold no XML special
    // characters.
    static QString App(const QString& name, const QString& file) {
        return "<application><name>" + name + "</name><aplikacija>" + file + "</aplikacija></application>";
    }
    QString At(const QString& name) const { return Root + "/" + name; }

    // Each call starts a new process in opt/orvelan, where postavke.xml lies. HOME is set to
    // home/u and XDG_CONFIG_HOME to xdg, so the tool's idea of the home folder stays inside the
    // temporary folder.
    CtlRun Ctl(const QStringList& args) const {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", At("home/u"));
        env.insert("XDG_CONFIG_HOME", At("xdg"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(At("opt/orvelan"));
        p.start(QStringLiteral(ORVELANCTL_PATH), QStringList{"purge"} + args);
        // EXPECT rather than ASSERT, so a hung run still returns a result and fails on its status.
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()), p.readAllStandardError()};
    }

    // Every entry of the home folder, so that anything lost there shows.
    QStringList HomeListing() const {
        QStringList entries;
        // Hidden is needed so that .ssh/id_rsa is listed and its loss would show.
        QDirIterator it(At("home"), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            entries << it.next();
        entries.sort();
        return entries;
    }

    TestDir Dir;
    QString Root;
};

// Results are compared as whole JSON objects, so the tool's output must have exactly these four
// keys.
QJsonObject Result(const QString& folder, bool refused, const QString& reason, bool removed) {
    return {{"folder", folder}, {"refused", refused}, {"reason", reason}, {"removed", removed}};
}

} // namespace

// The cases run in order on one shared folder. The dry runs must come before the third case, which
// deletes apps/Knjiga. The fourth case checks that deleting Blagajna leaves its parent apps in
// place.
TEST_F(OrvelanctlPurge, DeletesWhatTheLauncherWouldAndRefusesWhatItMustNotTouch) {
    const QStringList home = HomeListing();
    // The refused folder is home, the folder above HOME=home/u, because Doma's file and Korijen's
    // file both lie directly in it.
    const QString homeRefusal =
        "Mapa \"" + At("home") + "\" se ne smije mijenjati: to je osobna mapa korisnika ili mapa iznad nje.";
    const struct {
        QStringList Args;
        int Status;
        QString Line;     // the plain line, or
        QJsonObject Json; // the JSON object with --json
        QStringList Present, Gone;
    } cases[] = {
        {{"--company", "ACME D.O.O.", "--app", "knjiga", "--dry-run"},
         0,
         "would delete " + At("apps/Knjiga"),
         {},
         {"apps/Knjiga/data/ledger.db"},
         {}},
        {{"--company", "Acme d.o.o.", "--app", "Knjiga", "--dry-run", "--json"},
         0,
         {},
         Result(At("apps/Knjiga"), false, "", false),
         {"apps/Knjiga/k.exe"},
         {}},
        {{"--company", "Acme d.o.o.", "--app", "Knjiga"},
         0,
         "deleted " + At("apps/Knjiga"),
         {},
         {},
         {"apps/Knjiga"}},
        {{"--json", "--company", "Acme d.o.o.", "--app", "Blagajna"},
         0,
         {},
         Result(At("apps/Blagajna"), false, "", true),
         {"apps"},
         {"apps/Blagajna"}},
        {{"--company", "Acme d.o.o.", "--app", "Doma", "--json"},
         1,
         {},
         Result(At("home"), true, homeRefusal, false),
         {"home/u/.ssh/id_rsa"},
         {}},
        {{"--company", "Acme d.o.o.", "--app", "Korijen", "--json"},
         1,
         {},
         Result(At("home"), true, homeRefusal, false),
         {"home/u/.ssh/id_rsa"},
         {}},
        {{"--company", "Acme d.o.o.", "--app", "Doma", "--dry-run"},
         1,
         "refused: " + At("home") + ": it is the home folder or a folder above it",
         {},
         {},
         {}},
        {{"--company", "Acme d.o.o.", "--app", "Veza", "--json"},
         1,
         {},
         Result(At("opt/orvelan/lnk/sub"), true,
                "Mapa \"" + At("opt/orvelan/lnk/sub") +
                    "\" se ne smije mijenjati: put do nje prolazi kroz simboličku vezu.",
                false),
         {"home/u/sub/a.exe"},
         {}},
        {{"--company", "Acme d.o.o.", "--app", "Nema", "--json"},
         1,
         {},
         Result(At("apps/Nema"), false, "", false),
         {},
         {}},
        {{"--company", "Acme d.o.o.", "--app", "Nema"},
         1,
         "no local installation: " + At("apps/Nema") + " does not exist",
         {},
         {},
         {}},
        {{"--company", "Acme d.o.o.", "--app", "Portal"},
         1,
         "no local installation: the file name \"https://portal.example/\" is a link",
         {},
         {},
         {}},
    };
    for (const auto& c : cases) {
        const std::string what = c.Args.join(' ').toStdString();
        const CtlRun r = Ctl(c.Args);
        EXPECT_EQ(r.Status, c.Status) << what << "\n" << r.Err.constData();
        // Only non-JSON failures write to standard error. JSON runs that exit with 1 still print
        // their object on standard output.
        if (c.Json.isEmpty() && c.Status != 0) {
            // A refusal or failure is told on standard error.
            EXPECT_TRUE(r.Out.isEmpty()) << what << "\n" << r.Out.toStdString();
            EXPECT_EQ(QString::fromUtf8(r.Err), "orvelanctl purge: " + c.Line + "\n") << what;
            continue;
        }
        // Success and JSON output must be exactly one line that ends in a newline.
        EXPECT_TRUE(r.Out.endsWith('\n') && r.Out.count('\n') == 1) << what << "\n" << r.Out.toStdString();
        if (c.Json.isEmpty())
            EXPECT_EQ(r.Out.trimmed(), c.Line) << what;
        else
            EXPECT_EQ(QJsonDocument::fromJson(r.Out.toUtf8()).object(), c.Json) << what << "\n"
                                                                                << r.Out.toStdString();
        for (const QString& name : c.Present)
            EXPECT_TRUE(QFileInfo::exists(At(name))) << what << ": " << name.toStdString();
        for (const QString& name : c.Gone)
            EXPECT_FALSE(QFileInfo::exists(At(name))) << what << ": " << name.toStdString();
    }
    // After every deletion, refusal and dry run, the home tree must be entry for entry the same as
    // at the start.
    EXPECT_EQ(HomeListing(), home);
}

TEST_F(OrvelanctlPurge, BadArgumentsAndUnknownNamesExitWithTwoAndTouchNothing) {
    // Each case needs exit code 2. These are missing or unknown options, unknown names, an app
    // name that leads to two different folders, and a settings file that does not exist.
    const QStringList cases[] = {
        {},
        {"--company", "Acme d.o.o."},
        {"--app", "Knjiga"},
        {"--company", "Acme d.o.o.", "--app"},
        {"--company", "Acme d.o.o.", "--app", "Knjiga", "--bogus"},
        {"--company", "Nitko", "--app", "Knjiga"},
        {"--company", "Acme d.o.o.", "--app", "Nitko"},
        {"--company", "Acme d.o.o.", "--app", "Dvaput"}, // two groups, two different folders
        {"--company", "Acme d.o.o.", "--app", "Knjiga", "--file", At("missing.xml")},
    };
    for (const QStringList& args : cases) {
        const CtlRun r = Ctl(args);
        EXPECT_EQ(r.Status, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.Out.isEmpty()) << args.join(' ').toStdString();
        EXPECT_FALSE(r.Err.isEmpty()) << args.join(' ').toStdString();
    }
    // None of the bad runs may delete anything; both application folders must still be there.
    EXPECT_TRUE(QFileInfo::exists(At("apps/Knjiga/k.exe")));
    EXPECT_TRUE(QFileInfo::exists(At("apps/Blagajna/b.exe")));

    const CtlRun help = Ctl({"--help"});
    EXPECT_EQ(help.Status, 0);
    EXPECT_TRUE(help.Out.startsWith("usage: orvelanctl purge --company NAME --app NAME"))
        << help.Out.toStdString();
}
