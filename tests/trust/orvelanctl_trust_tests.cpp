// orvelanctl's signing commands through the built tool: a copy of it with the key file beside it, a
// catalogue in its folder, and a per-user configuration folder of the test's own.

#include "MinisignTool.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

#include <optional>

namespace {

// Runs the built orvelanctl as a child process inside a sandbox. SetUp copies the binary and the
// publisher's public key into opt, writes a catalogue whose only application points at
// ..\apps\Knjiga\k.exe, and creates that application folder. Ctl starts the copy with opt as its
// working directory and HOME and XDG_CONFIG_HOME moved into the sandbox, so marks of unfinished
// transfers go under xdg. Verify tests call PublishAndSign first, because they need a manifest
// signed with a version. The tests expect exit code 0 for success, 1 for a failed check and 2 for
// usage or setup errors. Status is -1 when the process did not exit normally.
struct CtlRun {
    int Status = -1;
    QByteArray Out;
    QString Err;
};

class OrvelanctlTrust : public ::testing::Test {
protected:
    void SetUp() override {
        // Canonical form, so paths built by At() match the paths the tool prints in its messages
        // and JSON.
        Root = QFileInfo(Dir.Path()).canonicalFilePath();
        Key.emplace(Root + "/keys", "publisher");
        ASSERT_TRUE(QDir().mkpath(At("opt")));
        // The tool looks for postavke.pub in its own folder, so it runs from a copy that has the
        // test key next to it.
        ASSERT_TRUE(QFile::copy(QStringLiteral(ORVELANCTL_PATH), At("opt/orvelanctl")));
        // Makes the copy executable for its owner so QProcess can start it.
        QFile(At("opt/orvelanctl")).setPermissions(QFile::ExeOwner | QFile::ReadOwner | QFile::WriteOwner);
        ASSERT_TRUE(QFile::copy(Key->PublicFile(), At("opt/postavke.pub")));
        // The catalogue gives the program path with backslashes, relative to opt. Verify later
        // reports the folder as apps/Knjiga.
        Dir.Write("opt/postavke.xml", "<postavke><company><firma>Acme</firma><group><grupa>F</grupa>"
                                      "<application><name>Knjiga</name><aplikacija>..\\apps\\Knjiga\\k.exe"
                                      "</aplikacija></application></group></company></postavke>\n");
        Dir.Write("apps/Knjiga/k.exe", "program");
        Dir.Write("apps/Knjiga/data/ledger.db", "ledger");
    }

    QString At(const QString& name) const { return Root + "/" + name; }

    // Waits up to 60 s. A crash turns into Status -1, so it can never look like exit code 0.
    CtlRun Ctl(const QStringList& args) const {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", At("home"));
        env.insert("XDG_CONFIG_HOME", At("xdg"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(At("opt"));
        p.start(At("opt/orvelanctl"), args);
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
                QString::fromUtf8(p.readAllStandardError())};
    }

    void PublishAndSign(const QString& version) {
        // Relative to the working directory opt. It fails the test before signing if publishing
        // fails.
        const CtlRun run = Ctl({"publish", "manifest", "../apps/Knjiga"});
        ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
        Key->Sign(At("apps/Knjiga/.orvelan-manifest"), "version=" + version);
    }

    // The marks of unfinished transfers in the per-user folder, by file name.
    QStringList Marks() const {
        // Sorted by name, so the same mark keeps the same index between calls.
        return QDir(At("xdg/Kalmo/Orvelan/incomplete")).entryList(QDir::Files, QDir::Name);
    }

    TestDir Dir;
    QString Root;
    // Optional because the key can only be made in SetUp, after Root is known.
    std::optional<MinisignKey> Key;
};

// Text that is not a JSON object gives an empty object, so a comparison fails instead of crashing.
QJsonObject Json(const QByteArray& text) {
    return QJsonDocument::fromJson(text).object();
}

} // namespace

// The manifest holds "ledger" (6 bytes) and "program" (7 bytes). "data/ledger.db" comes first
// because 'd' < 'k'. The final LF leaves an empty third part when the text is split.
TEST_F(OrvelanctlTrust, PublishWritesTheManifestOrRefusesWithoutWriting) {
    const CtlRun run = Ctl({"publish", "manifest", "../apps/Knjiga"});
    EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
    const QByteArray manifest = TestDir::Read(At("apps/Knjiga/.orvelan-manifest"));
    const QList<QByteArray> lines = manifest.split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(" 6 data/ledger.db"));
    EXPECT_TRUE(lines[1].endsWith(" 7 k.exe"));

    // A symbolic link inside the folder makes publishing exit 1 with the message on stderr, and
    // the earlier manifest stays as it was.
    ASSERT_TRUE(QFile::link(At("apps/Knjiga/k.exe"), At("apps/Knjiga/data/k.lnk")));
    const CtlRun refused = Ctl({"publish", "manifest", "../apps/Knjiga"});
    EXPECT_EQ(refused.Status, 1);
    EXPECT_EQ(refused.Err, "orvelanctl publish: Datoteka " + At("apps/Knjiga/data/k.lnk") +
                               " ne može ući u popis datoteka: to je simbolička veza.\n");
    EXPECT_EQ(TestDir::Read(At("apps/Knjiga/.orvelan-manifest")), manifest);

    // A missing subcommand, an unknown subcommand and an extra folder argument are each usage
    // errors with exit code 2.
    for (const QStringList& bad : {QStringList{"publish"}, QStringList{"publish", "list", "x"},
                                   QStringList{"publish", "manifest", "a", "b"}})
        EXPECT_EQ(Ctl(bad).Status, 2) << bad.join(' ').toStdString();
}

// The catalogue says "Acme" and "Knjiga", and the lowercase names still find the application.
TEST_F(OrvelanctlTrust, VerifyTellsWhetherTheFolderHoldsAndMarksItForRepairWhenNot) {
    PublishAndSign("3");
    const QStringList app{"verify", "--company", "acme", "--app", "knjiga"};
    const CtlRun good = Ctl(app + QStringList{"--json"});
    EXPECT_EQ(good.Status, 0) << good.Err.toStdString();
    EXPECT_EQ(
        Json(good.Out),
        (QJsonObject{{"folder", At("apps/Knjiga")}, {"trusted", true}, {"reason", ""}, {"marked", false}}));
    EXPECT_TRUE(Marks().isEmpty());

    // "PROGRAM" has the same 7 bytes as "program", so the change is found from the content and not
    // from the size.
    Dir.Write("apps/Knjiga/k.exe", "PROGRAM");
    const QString changed = "Datoteka " + At("apps/Knjiga/k.exe") + " promijenjena je nakon potpisivanja.";
    const CtlRun bad = Ctl(app);
    EXPECT_EQ(bad.Status, 1);
    EXPECT_EQ(bad.Err, "orvelanctl verify: " + changed + "\n");
    const CtlRun badJson = Ctl(app + QStringList{"--json"});
    EXPECT_EQ(badJson.Status, 1);
    EXPECT_EQ(Json(badJson.Out),
              (QJsonObject{
                  {"folder", At("apps/Knjiga")}, {"trusted", false}, {"reason", changed}, {"marked", true}}));
    // The sync's own mark, naming the folder, and the flag that makes the repair compare contents.
    const QStringList marks = Marks();
    // A failed verify leaves two marks. The first one sorted by name holds the folder path.
    ASSERT_EQ(marks.size(), 2);
    EXPECT_TRUE(
        TestDir::Read(At("xdg/Kalmo/Orvelan/incomplete/" + marks[0])).contains(At("apps/Knjiga").toUtf8()));

    // Put right again: it holds, and the repair no longer needs to compare contents.
    Dir.Write("apps/Knjiga/k.exe", "program");
    // Once the folder is right again, verify exits 0 and one of the two marks is removed.
    EXPECT_EQ(Ctl(app).Status, 0);
    EXPECT_EQ(Marks().size(), 1);

    // A replayed older manifest is refused like a changed file.
    const QByteArray three = TestDir::Read(At("apps/Knjiga/.orvelan-manifest.minisig"));
    // The same manifest signed as version 4 passes, so 4 becomes the accepted version. The
    // version-3 signature is still valid for these bytes, so it can be refused only because its
    // version is lower.
    Key->Sign(At("apps/Knjiga/.orvelan-manifest"), "version=4");
    EXPECT_EQ(Ctl(app).Status, 0);
    Dir.Write("apps/Knjiga/.orvelan-manifest.minisig", three);
    const CtlRun replay = Ctl(app);
    EXPECT_EQ(replay.Status, 1);
    EXPECT_TRUE(replay.Err.contains("Verzija 3 datoteke")) << replay.Err.toStdString();
}

// Each bad argument set exits 2 with its own message. Removing the public key also exits 2,
// because verify needs signing to be on.
TEST_F(OrvelanctlTrust, VerifyCannotRunWithoutSigningOrWithoutTheApplication) {
    PublishAndSign("1");
    const struct {
        QStringList Args;
        const char* Error;
    } cases[] = {
        {{"verify", "--company", "Acme"}, "give --company NAME and --app NAME"},
        {{"verify", "--company", "Acme", "--app", "Nema"}, "no application 'Nema' in company 'Acme'"},
        {{"verify", "--company", "Nema", "--app", "Knjiga"}, "no company 'Nema'"},
        {{"verify", "--company", "Acme", "--app", "Knjiga", "--json", "--extra"}, "unexpected argument"},
    };
    for (const auto& c : cases) {
        const CtlRun run = Ctl(c.Args);
        EXPECT_EQ(run.Status, 2) << c.Error;
        EXPECT_TRUE(run.Err.contains(c.Error)) << run.Err.toStdString();
    }
    ASSERT_TRUE(QFile::remove(At("opt/postavke.pub")));
    const CtlRun off = Ctl({"verify", "--company", "Acme", "--app", "Knjiga"});
    EXPECT_EQ(off.Status, 2);
    EXPECT_EQ(off.Err, "orvelanctl verify: signing is off: there is no postavke.pub in " + At("opt") + "\n");
}

// Without a signature, the check exits 1 and prints its error on stdout with the prefix "error: ".
// Versions 1, 9 and 2 all pass in turn. Changing one letter of the catalogue breaks the signature.
// With no key file the check passes again, because no signature is asked for.
TEST_F(OrvelanctlTrust, CatalogueCheckWantsAValidSignatureOnlyWhenSigningIsOn) {
    const QStringList check{"catalogue", "check"};
    const CtlRun unsigned_ = Ctl(check);
    EXPECT_EQ(unsigned_.Status, 1);
    EXPECT_EQ(unsigned_.Out, "error: Datoteka postavke.xml nema potpis (postavke.xml.minisig nedostaje).\n");

    Key->Sign(At("opt/postavke.xml"), "version=1");
    EXPECT_EQ(Ctl(check).Status, 0);
    // Checking records no version for anyone: an older signed catalogue still passes the check.
    Key->Sign(At("opt/postavke.xml"), "version=9");
    EXPECT_EQ(Ctl(check).Status, 0);
    Key->Sign(At("opt/postavke.xml"), "version=2");
    EXPECT_EQ(Ctl(check).Status, 0);

    QByteArray catalogue = TestDir::Read(At("opt/postavke.xml"));
    catalogue.replace("Acme", "Acne");
    Dir.Write("opt/postavke.xml", catalogue);
    const CtlRun tampered = Ctl(check);
    EXPECT_EQ(tampered.Status, 1);
    EXPECT_EQ(tampered.Out, "error: Potpis datoteke postavke.xml nije valjan.\n");

    ASSERT_TRUE(QFile::remove(At("opt/postavke.pub")));
    EXPECT_EQ(Ctl(check).Status, 0);
}
