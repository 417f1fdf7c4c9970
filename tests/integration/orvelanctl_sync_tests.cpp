// orvelanctl sync as administrators run it, against a real rsync daemon.
#include "RsyncDaemon.h"
#include "TempDir.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

struct TRun {
    int Status = -1;
    QString Out;
    QString Err;
};

class OrvelanctlSync : public ::testing::Test {
protected:
    void SetUp() override {
        QString why;
        ASSERT_TRUE(Daemon.Start(&why)) << why.toStdString();
        const TRun set = Ctl({"settings", "set", "RsyncServer=127.0.0.1", "RsyncModule=" + Daemon.Module(),
                              "RsyncUserName=" + Daemon.User(), "RsyncPassword=" + Daemon.Password(),
                              "RsyncExtraParameters=" + Daemon.PortOption(), "IcaclsPermissions=true"});
        ASSERT_EQ(set.Status, 0) << set.Err.toStdString();
        Work.Write("postavke.xml", R"(<?xml version="1.0" encoding="utf-8"?>
<katalog>
  <company><firma>Primjer</firma>
    <group><grupa>Financije</grupa>
      <application><name>Knjiga</name><aplikacija>Apps\Ledger\ledger.exe</aplikacija>
        <rsync><remotedirectory>Ledger/</remotedirectory></rsync></application>
      <application><name>Nema</name><aplikacija>Apps\Nema\x.exe</aplikacija>
        <rsync><remotedirectory>Nema/</remotedirectory></rsync></application>
      <application><name>Web</name><aplikacija>HTTPS://example.invalid/</aplikacija></application>
    </group>
  </company>
</katalog>
)");
        const QString ledger = Daemon.UpdateRoot() + "/Ledger";
        QDir().mkpath(ledger);
        Server.Write("ledger.exe", "MZ binary");
        Server.Write("data/ledger.dat", QByteArray(100000, 'd'));
        ASSERT_TRUE(QFile::copy(Server.File("ledger.exe"), ledger + "/ledger.exe"));
        QDir().mkpath(ledger + "/data");
        ASSERT_TRUE(QFile::copy(Server.File("data/ledger.dat"), ledger + "/data/ledger.dat"));
    }

    TRun Ctl(QStringList args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
        if (args.first() != "sync" || !args.contains("--app-file"))
            args << "--app-file" << Work.File("settings.xml") << "--user-file" << Work.File("user.xml");
        QProcess p;
        p.setWorkingDirectory(Work.Path());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ORVELANCTL), args);
        EXPECT_TRUE(p.waitForFinished(120000));
        TRun r{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
               QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
        EXPECT_FALSE(QString(r.Out + r.Err).contains(Daemon.Password())) << "the password must not show";
        return r;
    }

    TRsyncDaemon Daemon;
    TestDir Work;
    TestDir Server;
};

TEST_F(OrvelanctlSync, AllApplicationsOfACompanyAsJsonLines) {
    const TRun r = Ctl({"sync", "--company", "primjer", "--all", "--json"});
    EXPECT_EQ(r.Status, 1) << r.Err.toStdString();
    const QStringList lines = r.Out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << r.Out.toStdString() << "the link is never synchronised";

    const QJsonObject ok = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    EXPECT_EQ(ok["target"].toString(), "Primjer/Financije/Knjiga");
    EXPECT_EQ(ok["exitCode"].toInt(-1), 0);
    EXPECT_FALSE(ok["gotErrors"].toBool(true));
    EXPECT_EQ(ok["knownError"].toString("x"), "");
    EXPECT_EQ(ok["progress"].toInt(), 100);
    EXPECT_EQ(ok["progressText"].toString(), "100 %");
    EXPECT_EQ(ok["transferredFiles"].toInt(), 2);
    EXPECT_TRUE(ok["consoleOutput"].toArray().contains("Number of regular files transferred: 2"));
    EXPECT_TRUE(ok["errorOutput"].toArray().isEmpty());
    EXPECT_EQ(TestDir::Read(Work.File("Apps/Ledger/data/ledger.dat")), QByteArray(100000, 'd'));

    const QJsonObject bad = QJsonDocument::fromJson(lines[1].toUtf8()).object();
    EXPECT_EQ(bad["target"].toString(), "Primjer/Financije/Nema");
    EXPECT_TRUE(bad["gotErrors"].toBool());
    EXPECT_NE(bad["exitCode"].toInt(), 0);
    EXPECT_EQ(bad["knownError"].toString(),
              "Ne postoji udaljeni direktorij \"Merged/Update/Nema\" u modulu \"" + Daemon.Module() + "\"");
}

TEST_F(OrvelanctlSync, PlainOutputShowsProgressAndTheFailureReport) {
    const TRun good = Ctl({"sync", "--company", "Primjer", "--app", "Knjiga"});
    EXPECT_EQ(good.Status, 0) << good.Out.toStdString() << good.Err.toStdString();
    EXPECT_TRUE(good.Out.contains("Primjer/Financije/Knjiga: 100 %")) << good.Out.toStdString();

    const TRun bad = Ctl({"sync", "--company", "Primjer", "--app", "Nema"});
    EXPECT_EQ(bad.Status, 1);
    EXPECT_TRUE(bad.Out.contains(QString::fromUtf8("Ažuriranje nije uspjelo\nNe postoji udaljeni direktorij "
                                                   "\"Merged/Update/Nema\"")))
        << bad.Out.toStdString();
}

TEST_F(OrvelanctlSync, CatalogueComesLikeTheStartUpRefresh) {
    // The launcher's folder name picks the remote folder; orvelanctl lies beside the launcher.
    const QString remote = Daemon.UpdateRoot() + '/' + QFileInfo(QStringLiteral(ORVELANCTL)).dir().dirName();
    QDir().mkpath(remote);
    ASSERT_TRUE(QFile::copy(Server.Write("cat.xml", "<k><company><firma>Nova</firma></company></k>"),
                            remote + "/postavke.xml"));
    const TRun r = Ctl({"sync", "--catalogue", "--json"});
    EXPECT_EQ(r.Status, 0) << r.Out.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(r.Out.toUtf8()).object()["target"].toString(), "catalogue");
    EXPECT_EQ(TestDir::Read(Work.File("postavke.xml")), "<k><company><firma>Nova</firma></company></k>");
}

TEST_F(OrvelanctlSync, CannotStartGivesStatusTwo) {
    QProcessEnvironment noRsync = QProcessEnvironment::systemEnvironment();
    noRsync.insert("PATH", Work.File("empty-path"));
    struct Case {
        const char* name;
        QStringList args;
        QProcessEnvironment env;
    } cases[] = {
        {"no target", {"sync", "--json"}, QProcessEnvironment::systemEnvironment()},
        {"both targets",
         {"sync", "--catalogue", "--company", "Primjer", "--all"},
         QProcessEnvironment::systemEnvironment()},
        {"company without app", {"sync", "--company", "Primjer"}, QProcessEnvironment::systemEnvironment()},
        {"unknown company", {"sync", "--company", "Nije", "--all"}, QProcessEnvironment::systemEnvironment()},
        {"unknown application",
         {"sync", "--company", "Primjer", "--app", "Nije"},
         QProcessEnvironment::systemEnvironment()},
        {"rsync missing", {"sync", "--company", "Primjer", "--app", "Knjiga"}, noRsync},
    };
    for (const Case& c : cases) {
        const TRun r = Ctl(c.args, c.env);
        EXPECT_EQ(r.Status, 2) << c.name << ": " << r.Err.toStdString();
        EXPECT_TRUE(r.Out.isEmpty()) << c.name << ": " << r.Out.toStdString();
    }
    EXPECT_FALSE(QFile::exists(Work.File("Apps/Ledger/ledger.exe")));
}

} // namespace
