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

struct CtlRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

CtlRun Ctl(const QStringList& args, const QString& workDir = {}, const QString& home = {}) {
    QProcess p;
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    if (!home.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        p.setProcessEnvironment(env);
    }
    p.start(QStringLiteral(ORVELANCTL_PATH), QStringList{"catalogue"} + args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

QString Fixture(const char* name) {
    return TestDataDir() + "/catalogue/" + name;
}

QJsonObject Json(const QByteArray& text) {
    return QJsonDocument::fromJson(text).object();
}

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
    const QJsonObject sampleCompany{
        {"name", "Primjer d.d."},
        {"udl", "Provider=X;Data Source=Y"},
        {"groups", QJsonArray{QJsonObject{
                       {"name", "Financije"},
                       {"applications", QJsonArray{Application("Knjiga", R"(..\Apps\Ledger\ledger.exe)", "-m",
                                                               "Apps/", "../Apps/Ledger/")}}}}}};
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
        EXPECT_EQ(r.out.count('\n'), 1) << c.what; // one object on one line
        EXPECT_EQ(Json(r.out), c.expected) << c.what << "\n" << r.out.constData();
    }

    // The selection named by --selected, in another letter case.
    TestDir dir;
    dir.Write("two.xml", "<p><company><firma>A</firma></company><company><firma>Beta</firma></company></p>");
    EXPECT_EQ(
        Json(Ctl({"show", "--json", "--selected", "BETA", "--file", dir.File("two.xml")}).out)["selected"],
        "Beta");
}

TEST(OrvelanctlCatalogue, DefaultFileIsPostavkeInTheCurrentFolder) {
    TestDir dir;
    dir.Write("postavke.xml", TestDir::Read(Fixture("sample.xml")));
    const CtlRun r = Ctl({"show"}, dir.Path());
    EXPECT_EQ(r.status, 0) << r.err.constData();
    const QString text = QString::fromUtf8(r.out);
    for (const char* line :
         {"SSO: yes", "Selected: \"Primjer d.d.\"", "Company \"Primjer d.d.\"", "  Group \"Financije\"",
          "    Application \"Knjiga\"", "      Remote directory: Apps/"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line << "\n" << r.out.constData();
    EXPECT_FALSE(text.contains(QString::fromUtf8("Predložak"))); // hidden
}

TEST(OrvelanctlCatalogue, CheckReportsOneFindingALine) {
    // The folders are judged from the folder the tool runs in.
    TestDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.File("sub")));
    const QString cwd = QFileInfo(dir.File("sub")).canonicalFilePath();
    const QString parent = QFileInfo(cwd).path();
    const auto here = [&](const char* line) {
        return QString::fromUtf8(line)
            .replace("<cwd>", cwd)
            .replace("<parent>", parent)
            .replace("<grandparent>", QFileInfo(parent).path());
    };
    struct Case {
        const char* file;
        int status;
        QStringList lines;
    } cases[] = {
        {"check.xml",
         1,
         {here(
              R"(warning: company "Acme", group "G", application "Web": the file name "https://example.invalid/app" is a link; it is started without synchronisation)"),
          here(
              R"(error: company "Acme", group "G", application "Bare": the folder "<cwd>" may be neither deleted nor have its permissions reset: it is the current folder or a folder above it)"),
          here(
              R"(error: company "Acme", group "G", application "Up": the folder "<parent>" may be neither deleted nor have its permissions reset: it is the current folder or a folder above it)"),
          here(
              R"(error: company "Acme", group "G", application "Root": the folder "/" may be neither deleted nor have its permissions reset: it is the file-system root)"),
          here(
              R"(error: company "Acme", group "G", application "Empty": no remote directory can be derived from the file name "")"),
          here(
              R"(error: company "Acme", group "G", application "Empty": deleting the local installation "<parent>" would be refused: it is the current folder or a folder above it)"),
          here(
              R"(error: company "Acme", group "G", application "Empty": resetting the permissions of "<cwd>" would be refused: it is the current folder or a folder above it)"),
          here(R"(warning: company "Unused": hidden, and no company uses it as a template)")}},
        {"warnings.xml",
         0,
         {R"(warning: company "Acme", group "G", application "Web": the file name "HTTP://example.invalid/app" is a link; it is started without synchronisation)",
          R"(warning: company "Unused": hidden, and no company uses it as a template)"}},
        {"partial.xml",
         1,
         {QString::fromUtf8("error: Firma Beta koristi kao predložak nepostojeći firmu Kasnija"),
          here(
              R"(error: company "Alfa", group "Alati", application "Prazna": no remote directory can be derived from the file name "..")"),
          here(
              R"(error: company "Alfa", group "Alati", application "Prazna": deleting the local installation "<grandparent>" would be refused: it is the current folder or a folder above it)"),
          here(
              R"(error: company "Alfa", group "Alati", application "Prazna": resetting the permissions of "<cwd>" would be refused: it is the current folder or a folder above it)")}},
        {"sample.xml", 0, {}},
    };
    for (const Case& c : cases) {
        const CtlRun r = Ctl({"check", "--file", Fixture(c.file)}, cwd);
        EXPECT_EQ(r.status, c.status) << c.file;
        EXPECT_EQ(r.out.toStdString(),
                  QString(c.lines.join('\n') + (c.lines.isEmpty() ? "" : "\n")).toStdString())
            << c.file;
    }

    // The folder the delete really works on, the home folder, links on the way, and words that rsync would
    // take for options.
    ASSERT_TRUE(QDir().mkpath(dir.File("home/u")));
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
    const CtlRun r = Ctl({"check"}, cwd, parent + "/home/u");
    EXPECT_EQ(r.status, 1);
    QStringList expected;
    for (
        const char* finding :
        {R"("Here": the folder "<cwd>" may be neither deleted nor have its permissions reset: it is the current folder or a folder above it)",
         R"("Self": the folder "<cwd>" may be neither deleted nor have its permissions reset: it is the current folder or a folder above it)",
         R"("Drive": deleting the local installation "<cwd>" would be refused: it is the current folder or a folder above it)",
         R"("Home": the folder "<parent>/home/u" may be neither deleted nor have its permissions reset: it is the home folder or a folder above it)",
         R"("Through": the folder "<cwd>/lnk/deeper" may be neither deleted nor have its permissions reset: its path goes through a symbolic link)",
         R"("Dash": the file name "-e\y.exe" begins with "-", which rsync would read as an option)",
         R"("Dash": the remote directory "-e/" begins with "-", which rsync would read as an option)",
         R"("Option": the remote directory "--delete" begins with "-", which rsync would read as an option)"})
        expected << R"(error: company "A", group "G", application )" + here(finding);
    EXPECT_EQ(r.out.toStdString(), QString(expected.join('\n') + "\n").toStdString());
}

TEST(OrvelanctlCatalogue, BadArgumentsExitWithTwo) {
    for (const QStringList& args : {QStringList{}, QStringList{"list"}, QStringList{"show", "--file"},
                                    QStringList{"check", "--json"}, QStringList{"show", "--bogus"}}) {
        const CtlRun r = Ctl(args);
        EXPECT_EQ(r.status, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
}
