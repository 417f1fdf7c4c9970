/*
 * Runs the tool's catalogue subcommand as a child process and checks its exit status, standard
 * output and printed findings. Ctl puts "catalogue" before the given arguments, can set the
 * working folder and HOME, and collects both streams. The show tests compare whole JSON objects
 * built with Application. The check tests compare the exact text, one finding per line, with
 * folder placeholders filled in from the canonical paths of a temporary folder. Across the cases,
 * status 2 means bad arguments and status 1 means the catalogue holds errors.
 */
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Result of one run. status stays -1 unless the process exited normally, so a crash never passes
// for an exit code.
struct CtlRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// An empty workDir keeps the test's own working folder, and an empty home keeps the inherited
// environment. A run that outlasts 60 seconds fails the test but still returns whatever was read.
CtlRun Ctl(const QStringList& args, const QString& workDir = {}, const QString& home = {}) {
    QProcess p;
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    if (!home.isEmpty()) {
        // HOME is replaced on a copy of the system environment, so every other inherited variable
        // still reaches the tool. The check tests use this to choose which folder counts as the
        // home folder.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        p.setProcessEnvironment(env);
    }
    // Each case then lists only the subcommand and its options, and "catalogue" is always the
    // first word the tool sees.
    p.start(QStringLiteral(ORVELANCTL_PATH), QStringList{"catalogue"} + args);
    EXPECT_TRUE(p.waitForFinished(60000));
    // A crash maps to -1, which no case expects, so it fails the status check instead of matching
    // an expected code.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

QString Fixture(const char* name) {
    // Gives the absolute path of a checked-in fixture, so cases do not depend on the working
    // folder.
    return TestDataDir() + "/catalogue/" + name;
}

QJsonObject Json(const QByteArray& text) {
    // Text that is not a JSON object gives an empty object, so garbled output fails the comparison
    // instead of stopping the test.
    return QJsonDocument::fromJson(text).object();
}

// Builds the JSON form of one application. remote is a QJsonValue so a case can expect null, as
// "Prazna" does, where the others expect a string.
QJsonObject Application(const char* name, const char* file, const char* params, const QJsonValue& remote,
                        const char* local) {
    return {{"name", QString::fromUtf8(name)},
            {"fileName", QString::fromUtf8(file)},
            {"parameters", QString::fromUtf8(params)},
            {"remoteDirectory", remote},
            {"localDirectory", QString::fromUtf8(local)}};
}

} // namespace

TEST(OrvelanctlCatalogue, ShowJson) {
    // The only company show lists for sample.xml; the hidden template in that fixture is left out
    // of companies.
    const QJsonObject sampleCompany{
        {"name", "Primjer d.d."},
        {"udl", "Provider=X;Data Source=Y"},
        {"groups", QJsonArray{QJsonObject{
                       {"name", "Financije"},
                       {"applications", QJsonArray{Application("Knjiga", R"(..\Apps\Ledger\ledger.exe)", "-m",
                                                               "Apps/", "../Apps/Ledger/")}}}}}};
    // What show still prints from partial.xml after it stops on Beta's missing template. The three
    // companies read before the failure appear in file order, hidden ones included.
    const QJsonObject partialCompanies[] = {
        {{"name", "Osnova"},
         {"udl", ""},
         {"groups",
          QJsonArray{QJsonObject{{"name", QString::fromUtf8("Opće")},
                                 {"applications", QJsonArray{Application("Blagajna", R"(Apps\Cash\cash.exe)",
                                                                         "", "Apps/", "Apps/Cash/")}}}}}},
        {{"name", "Alfa"},
         {"udl", "alfa-udl"},
         {"groups",
          QJsonArray{QJsonObject{
              {"name", "Alati"},
              {"applications", QJsonArray{Application("Prazna", "..", "", QJsonValue::Null, "")}}}}}},
        {{"name", "Beta"}, {"udl", ""}, {"groups", QJsonArray{}}},
    };
    // One run of show. expected is the whole JSON object, so an extra or missing key fails too.
    struct Case {
        const char* what;
        QStringList args;
        int status;
        QJsonObject expected;
    } cases[] = {
        {"sample",
         {"show", "--json", "--file", Fixture("sample.xml")},
         0,
         {{"sso", true},
          {"selected", "Primjer d.d."},
          {"error", QJsonValue::Null},
          {"companies", QJsonArray{sampleCompany}}}},
        {"stored selection of a hidden company",
         {"show", "--json", "--selected", QString::fromUtf8("PREDLOŽAK"), "--file", Fixture("sample.xml")},
         0,
         {{"sso", true},
          {"selected", "Primjer d.d."},
          {"error", QJsonValue::Null},
          {"companies", QJsonArray{sampleCompany}}}},
        {"failure keeps what was read, hidden companies included",
         {"show", "--file", Fixture("partial.xml"), "--json", "--selected", "Alfa"},
         1,
         {{"sso", false},
          {"selected", QJsonValue::Null},
          {"error", QString::fromUtf8("Firma Beta koristi kao predložak nepostojeći firmu Kasnija")},
          {"companies", QJsonArray{partialCompanies[0], partialCompanies[1], partialCompanies[2]}}}},
        {"missing file",
         {"show", "--json", "--file", Fixture("no-such-file.xml")},
         0,
         {{"sso", false},
          {"selected", QJsonValue::Null},
          {"error", QJsonValue::Null},
          {"companies", QJsonArray{}}}},
    };
    for (const Case& c : cases) {
        const CtlRun r = Ctl(c.args);
        EXPECT_EQ(r.status, c.status) << c.what << r.err.constData();
        // --json must print exactly one line, so a count of one newline also rules out any other
        // text on standard output.
        EXPECT_EQ(r.out.count('\n'), 1) << c.what; // one object on one line
        EXPECT_EQ(Json(r.out), c.expected) << c.what << "\n" << r.out.constData();
    }

    // The selection named by --selected, in another letter case.
    TestDir dir;
    // Two companies, A and Beta. --selected BETA matches Beta only when case is ignored, and the
    // answer uses the catalogue's own spelling.
    dir.Write("two.xml", "<p><company><firma>A</firma></company><company><firma>Beta</firma></company></p>");
    EXPECT_EQ(
        Json(Ctl({"show", "--json", "--selected", "BETA", "--file", dir.File("two.xml")}).out)["selected"],
        "Beta");
}

// Without --file, show reads postavke.xml from the working folder and prints text instead of JSON.
TEST(OrvelanctlCatalogue, DefaultFileIsPostavkeInTheCurrentFolder) {
    TestDir dir;
    dir.Write("postavke.xml", TestDir::Read(Fixture("sample.xml")));
    const CtlRun r = Ctl({"show"}, dir.Path());
    EXPECT_EQ(r.status, 0) << r.err.constData();
    const QString text = QString::fromUtf8(r.out);
    // Each level of the tree (company, group, application, application detail) is indented two
    // spaces more than the one above.
    for (const char* line :
         {"SSO: yes", "Selected: \"Primjer d.d.\"", "Company \"Primjer d.d.\"", "  Group \"Financije\"",
          "    Application \"Knjiga\"", "      Remote directory: Apps/"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line << "\n" << r.out.constData();
    EXPECT_FALSE(text.contains(QString::fromUtf8("Predložak"))); // hidden
}

// check prints one line per finding, warnings and errors alike, in file order, and exits 1 when
// any finding is an error.
TEST(OrvelanctlCatalogue, CheckReportsOneFindingALine) {
    // The folders are judged from the folder the tool runs in.
    TestDir dir;
    // The tool runs in sub, so sub, its parent and its grandparent all exist as real folders. The
    // fixtures' relative paths can then reach the current folder and the folders above it.
    ASSERT_TRUE(QDir().mkpath(dir.File("sub")));
    // canonicalFilePath resolves symbolic links, for example in the temporary folder's own path,
    // so the expected text matches the paths the tool prints. It needs an existing folder, which
    // is why mkpath runs first.
    const QString cwd = QFileInfo(dir.File("sub")).canonicalFilePath();
    // path() drops the last component, e.g. /tmp/x/sub gives the parent /tmp/x and the grandparent
    // /tmp.
    const QString parent = QFileInfo(cwd).path();
    const auto here = [&](const char* line) {
        return QString::fromUtf8(line)
            .replace("<cwd>", cwd)
            .replace("<parent>", parent)
            .replace("<grandparent>", QFileInfo(parent).path());
    };
    // lines is the whole expected standard output in order. An empty list means the file must
    // produce no finding at all.
    struct Case {
        const char* file;
        int status;
        QStringList lines;
    } cases[] = {
        {"check.xml",
         1,
         {here(
              R"(warning: company "Acme", group "G", application "Web", line 10: the file name "https://example.invalid/app" is a link; it is started without synchronisation)"),
          here(
              R"(error: company "Acme", group "G", application "Bare", line 11: the folder "<cwd>" may be neither deleted nor have its permissions reset: it is the current folder or a folder above it)"),
          here(
              R"(error: company "Acme", group "G", application "Up", line 12: the folder "<parent>" may be neither deleted nor have its permissions reset: it is the current folder or a folder above it)"),
          here(
              R"(error: company "Acme", group "G", application "Root", line 14: the folder "/" may be neither deleted nor have its permissions reset: it is the file-system root)"),
          here(
              R"(error: company "Acme", group "G", application "Empty", line 15: no remote directory can be derived from the file name "")"),
          here(
              R"(error: company "Acme", group "G", application "Empty", line 15: deleting the local installation "<parent>" would be refused: it is the current folder or a folder above it)"),
          here(
              R"(error: company "Acme", group "G", application "Empty", line 15: resetting the permissions of "<cwd>" would be refused: it is the current folder or a folder above it)"),
          here(R"(warning: company "Unused": hidden, and no company uses it as a template)")}},
        {"warnings.xml",
         0,
         {R"(warning: company "Acme", group "G", application "Web", line 5: the file name "HTTP://example.invalid/app" is a link; it is started without synchronisation)",
          R"(warning: company "Unused": hidden, and no company uses it as a template)"}},
        {"partial.xml",
         1,
         {QString::fromUtf8(
              "error: company \"Beta\", line 16: Firma Beta koristi kao predložak nepostojeći firmu Kasnija"),
          here(
              R"(error: company "Alfa", group "Alati", application "Prazna", line 13: no remote directory can be derived from the file name "..")"),
          here(
              R"(error: company "Alfa", group "Alati", application "Prazna", line 13: deleting the local installation "<grandparent>" would be refused: it is the current folder or a folder above it)"),
          here(
              R"(error: company "Alfa", group "Alati", application "Prazna", line 13: resetting the permissions of "<cwd>" would be refused: it is the current folder or a folder above it)"),
          // Read on past the error: the hidden company is known to be unused.
          R"(warning: company "Osnova": hidden, and no company uses it as a template)"}},
        {"sample.xml", 0, {}},
    };
    for (const Case& c : cases) {
        // Fixture paths are absolute, but the folders named inside the fixtures are judged against
        // cwd.
        const CtlRun r = Ctl({"check", "--file", Fixture(c.file)}, cwd);
        EXPECT_EQ(r.status, c.status) << c.file;
        // The comparison is on std::string so a mismatch prints both texts in full. Output with
        // findings must end in a newline, and output without findings must be empty.
        EXPECT_EQ(r.out.toStdString(),
                  QString(c.lines.join('\n') + (c.lines.isEmpty() ? "" : "\n")).toStdString())
            << c.file;
    }

    // The folder the delete really works on, the home folder, links on the way, and words that rsync would
    // take for options.
    ASSERT_TRUE(QDir().mkpath(dir.File("home/u")));
    // other/deeper is reached only through sub/lnk, a link to other, which gives the "Through"
    // application a path that crosses a symbolic link.
    ASSERT_TRUE(QDir().mkpath(dir.File("other/deeper")));
    ASSERT_TRUE(QFile::link(dir.File("other"), dir.File("sub/lnk")));
    dir.Write("sub/postavke.xml",
              "<p><company><firma>A</firma><group><grupa>G</grupa>"
              "<application><name>Here</name><aplikacija>.\\x.exe</aplikacija></application>"
              "<application><name>Sub</name><aplikacija>..\\sub\\x\\y.exe</aplikacija></application>"
              "<application><name>Self</name><aplikacija>..\\sub\\y.exe</aplikacija></application>"
              "<application><name>Drive</name><aplikacija>C:y.exe</aplikacija></application>"
              "<application><name>Home</name><aplikacija>..\\home\\u\\y.exe</aplikacija></application>"
              "<application><name>Through</name><aplikacija>lnk\\deeper\\y.exe</aplikacija></application>"
              "<application><name>Dash</name><aplikacija>-e\\y.exe</aplikacija></application>"
              "<application><name>Option</name><aplikacija>Apps\\y.exe</aplikacija>"
              "<rsync><remotedirectory>--delete</remotedirectory></rsync></application>"
              "</group></company></p>");
    // HOME is set to <parent>/home/u, so the "Home" application's folder is the home folder
    // itself.
    const CtlRun r = Ctl({"check"}, cwd, parent + "/home/u");
    EXPECT_EQ(r.status, 1);
    QStringList expected;
    // Every finding shares the company and group prefix, which is added here before the
    // placeholders are filled in.
    for (
        const char* finding :
        {R"("Here", line 1: the folder "<cwd>" may be neither deleted nor have its permissions reset: it is the current folder or a folder above it)",
         R"("Self", line 1: the folder "<cwd>" may be neither deleted nor have its permissions reset: it is the current folder or a folder above it)",
         R"("Drive", line 1: deleting the local installation "<cwd>" would be refused: it is the current folder or a folder above it)",
         R"("Home", line 1: the folder "<parent>/home/u" may be neither deleted nor have its permissions reset: it is the home folder or a folder above it)",
         R"("Through", line 1: the folder "<cwd>/lnk/deeper" may be neither deleted nor have its permissions reset: its path goes through a symbolic link)",
         R"("Dash", line 1: the file name "-e\y.exe" begins with "-", which rsync would read as an option)",
         R"("Dash", line 1: the remote directory "-e/" begins with "-", which rsync would read as an option)",
         R"("Option", line 1: the remote directory "--delete" begins with "-", which rsync would read as an option)"})
        expected << R"(error: company "A", group "G", application )" + here(finding);
    EXPECT_EQ(r.out.toStdString(), QString(expected.join('\n') + "\n").toStdString());
}

// One broken catalogue with a mistake on most lines shows that check reports every problem at its
// own line instead of stopping at the first.
TEST(OrvelanctlCatalogue, CheckReadsOnPastEveryErrorAndNamesItsLine) {
    TestDir dir;
    // The mistakes include misspelled or miscased elements and attributes, names that repeat in
    // another case, a company without a name, a template named before it is defined, and
    // application paths that begin with "-".
    dir.Write("postavke.xml",
              "<p>\n"
              "  <company><firma>A</firma>\n"
              "    <Group><grupa>X</grupa></Group>\n"
              "    <group><grupa>G</grupa>\n"
              "      <aplication><name>Typo</name></aplication>\n"
              "      <application><name>One</name><aplikacija>Apps\\one.exe</aplikacija></application>\n"
              "      <application><name>ONE</name><aplikacija>Apps\\two.exe</aplikacija></application>\n"
              "    </group>\n"
              "  </company>\n"
              "  <company VISBLE=\"0\"><firma>a</firma></company>\n"
              "  <company template=\"Later\"><frima>B</frima></company>\n"
              "  <company template=\"Later\"><firma>C</firma><group><grupa>G</grupa>"
              "<application><name>Two</name><aplikacija>-x\\t.exe</aplikacija>"
              "<rsync><remotedirectroy>x</remotedirectroy></rsync></application></group></company>\n"
              "  <company><firma>Later</firma></company>\n"
              "  <compnay/>\n"
              "</p>\n");
    const CtlRun r = Ctl({"check"}, dir.Path());
    EXPECT_EQ(r.status, 1);
    // Findings from reading come in file order. The application judgements, which are made
    // afterwards, follow at the end.
    const QStringList expected{
        R"(warning: company "A", line 3: the element <Group> is ignored: only <group>, in lower case, is read)",
        R"(warning: company "A", group "G", line 5: the element <aplication> is ignored; did you mean <application>?)",
        QString::fromUtf8(R"(error: company "A", group "G", line 7: Aplikacija ONE već postoji)"),
        R"(warning: company "a", line 10: the attribute VISBLE is ignored; did you mean visible?)",
        QString::fromUtf8(R"(error: company "a", line 10: Firma a već postoji)"),
        R"(warning: line 11: the element <frima> is ignored; did you mean <firma>?)",
        R"(warning: line 11: a company without a name (<firma>) is ignored)",
        QString::fromUtf8(
            R"(error: company "C", line 12: Firma C koristi kao predložak nepostojeći firmu Later)"),
        R"(warning: company "C", group "G", line 12: the element <remotedirectroy> is ignored; did you mean <remotedirectory>?)",
        R"(warning: line 14: the element <compnay> is ignored; did you mean <company>?)",
        // The application of a company in error is still judged, at its own line.
        R"(error: company "C", group "G", application "Two", line 12: the file name "-x\t.exe" begins with "-", which rsync would read as an option)",
        R"(error: company "C", group "G", application "Two", line 12: the remote directory "-x/" begins with "-", which rsync would read as an option)",
    };
    EXPECT_EQ(r.out.toStdString(), QString(expected.join('\n') + '\n').toStdString());
    // The summary on standard error counts the expected lines: five errors (two duplicates, the
    // missing template and two "-" findings) and seven warnings.
    EXPECT_TRUE(r.err.endsWith(": 5 error(s), 7 warning(s)\n")) << r.err.constData();

    // An application copied from a template is found at the template's line.
    dir.Write("t.xml", "<p>\n<company visible=\"0\"><firma>T</firma><group><grupa>G</grupa>\n"
                       "<application><name>Up</name><aplikacija>..\\x.exe</aplikacija></application>\n"
                       "</group></company>\n<company template=\"T\"><firma>U</firma></company></p>");
    EXPECT_TRUE(Ctl({"check", "--file", "t.xml"}, dir.Path())
                    .out.startsWith(R"(error: company "U", group "G", application "Up", line 3: )"));
}

TEST(OrvelanctlCatalogue, CheckJudgesTheFileAsAWhole) {
    TestDir dir;
    // The literal is split after \x8C because a hex escape would otherwise also consume the
    // following "a" as a hex digit.
    const QByteArray utf8 = "<p><company><firma>\xC4\x8C"
                            "akovec</firma></company></p>\n";
    const QString noMark = QString::fromUtf8(
        "warning: line 2: the file is UTF-8 without a byte-order mark, so the launcher reads it as "
        "windows-1250 and garbles every letter outside ASCII (\"Čakovec\" shows as \"ÄŚakovec\"); save it as "
        "UTF-8 with a byte-order mark\n");
    // A default-constructed QByteArray is null, while "" is empty but not null. This lets
    // "missing" write no file and "empty" write a zero-byte file.
    const struct {
        const char* what;
        QByteArray bytes; // none: no file
        int status;
        QString out;
    } cases[] = {
        {"missing", {}, 1, "error: " + dir.File("c.xml") + " does not exist\n"},
        {"empty", "", 1, "error: " + dir.File("c.xml") + " is empty: it holds no catalogue element\n"},
        {"white space and a comment", " \n<?xml version=\"1.0\"?><!-- x -->\n", 1,
         "error: " + dir.File("c.xml") + " is empty: it holds no catalogue element\n"},
        {"UTF-8 without a mark", "<?xml version=\"1.0\"?>\n" + utf8, 0, noMark},
        {"UTF-8 with the mark", "\xEF\xBB\xBF" + utf8, 0, ""},
        {"windows-1250",
         "<p><company><firma>\xC8"
         "akovec</firma></company></p>",
         0, ""},
        {"malformed markup", "<p>\n<company><firma>A</firma></compan></p>", 1,
         QString::fromUtf8("error: c.xml:2:28: završna oznaka ne odgovara početnoj ili nedostaje\n")},
    };
    for (const auto& c : cases) {
        // Removing the file first keeps one case's file from surviving into the next case, above
        // all the "missing" case.
        QFile::remove(dir.File("c.xml"));
        if (!c.bytes.isNull())
            dir.Write("c.xml", c.bytes);
        const CtlRun r = Ctl({"check", "--file", "c.xml"}, dir.Path());
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(QString::fromUtf8(r.out).toStdString(), c.out.toStdString()) << c.what;
    }
}

// Any bad argument exits with status 2 and writes nothing on standard output.
TEST(OrvelanctlCatalogue, BadArgumentsExitWithTwo) {
    for (const QStringList& args : {QStringList{}, QStringList{"list"}, QStringList{"show", "--file"},
                                    QStringList{"check", "--json"}, QStringList{"show", "--bogus"}}) {
        const CtlRun r = Ctl(args);
        EXPECT_EQ(r.status, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
}
