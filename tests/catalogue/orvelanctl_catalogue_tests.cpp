#include "TempDir.h"

#include <QFile>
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

CtlRun Ctl(const QStringList& args, const QString& workDir = {}) {
    QProcess p;
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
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
    struct Case {
        const char* file;
        int status;
        QStringList lines;
    } cases[] = {
        {"check.xml",
         1,
         {R"(warning: company "Acme", group "G", application "Web": the file name "https://example.invalid/app" is a link; it is started without synchronisation)",
          R"(error: company "Acme", group "G", application "Bare": the local installation "" would be dangerous to delete: the file name has no folder part, so it is the launcher's own folder)",
          R"(error: company "Acme", group "G", application "Up": the local installation "../" would be dangerous to delete: it is a parent of the launcher's folder)",
          R"(error: company "Acme", group "G", application "Drive": the local installation "C:/" would be dangerous to delete: it is a drive root)",
          R"(error: company "Acme", group "G", application "Root": the local installation "/" would be dangerous to delete: it is the file-system root)",
          R"(error: company "Acme", group "G", application "Empty": no remote directory can be derived from the file name "")",
          R"(error: company "Acme", group "G", application "Empty": the local installation "" would be dangerous to delete: the file name has no folder part, so it is the launcher's own folder)",
          R"(warning: company "Unused": hidden, and no company uses it as a template)"}},
        {"warnings.xml",
         0,
         {R"(warning: company "Acme", group "G", application "Web": the file name "HTTP://example.invalid/app" is a link; it is started without synchronisation)",
          R"(warning: company "Unused": hidden, and no company uses it as a template)"}},
        {"partial.xml",
         1,
         {QString::fromUtf8("error: Firma Beta koristi kao predložak nepostojeći firmu Kasnija"),
          R"(error: company "Alfa", group "Alati", application "Prazna": no remote directory can be derived from the file name "..")",
          R"(error: company "Alfa", group "Alati", application "Prazna": the local installation "" would be dangerous to delete: the file name has no folder part, so it is the launcher's own folder)"}},
        {"sample.xml", 0, {}},
    };
    for (const Case& c : cases) {
        const CtlRun r = Ctl({"check", "--file", Fixture(c.file)});
        EXPECT_EQ(r.status, c.status) << c.file;
        EXPECT_EQ(QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts), c.lines) << c.file;
    }

    // The current folder and its parents are found by resolving against the folder the tool runs in.
    TestDir dir;
    dir.Write("sub/postavke.xml",
              "<p><company><firma>A</firma><group><grupa>G</grupa>"
              "<application><name>Here</name><aplikacija>.\\x.exe</aplikacija></application>"
              "<application><name>Sub</name><aplikacija>..\\sub\\x\\y.exe</aplikacija></application>"
              "<application><name>Self</name><aplikacija>..\\sub\\y.exe</aplikacija></application>"
              "</group></company></p>");
    const CtlRun r = Ctl({"check"}, dir.File("sub"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        QString::fromUtf8(r.out).split('\n', Qt::SkipEmptyParts),
        QStringList(
            {R"(error: company "A", group "G", application "Here": the local installation "./" would be dangerous to delete: it is the launcher's own folder)",
             R"(error: company "A", group "G", application "Self": the local installation "../sub/" would be dangerous to delete: it is the launcher's own folder)"}));
}

TEST(OrvelanctlCatalogue, BadArgumentsExitWithTwo) {
    for (const QStringList& args : {QStringList{}, QStringList{"list"}, QStringList{"show", "--file"},
                                    QStringList{"check", "--json"}, QStringList{"show", "--bogus"}}) {
        const CtlRun r = Ctl(args);
        EXPECT_EQ(r.status, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
}
