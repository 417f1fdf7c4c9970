// orvelanctl sync as administrators run it, against a real rsync daemon.
#include "MinisignTool.h"
#include "RsyncDaemon.h"
#include "TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// Outcome of one orvelanctl run. Status is the exit code only for a normal exit and stays -1 after
// a crash, so a death by signal can never match a status a test expects. Out and Err are the two
// streams decoded as UTF-8.
struct TRun {
    int Status = -1;
    QString Out;
    QString Err;
};

// Polls until done holds or ms have passed; these tests run no event loop.
bool PollUntil(const std::function<bool()>& done, int ms = 30000) {
    QElapsedTimer clock;
    clock.start();
    // The condition is checked before the clock, so one that already holds returns true even with
    // ms of zero. Otherwise it is re-checked every 10 ms, and false comes only once more than ms
    // milliseconds have passed.
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QThread::msleep(10);
    }
    return true;
}

// Each test gets a fresh rsync daemon, a working folder that serves as the client's install and
// current folder, and a server scratch folder whose files are copied into the daemon's update
// root.
class OrvelanctlSync : public ::testing::Test {
protected:
    void SetUp() override {
        QString why;
        // The daemon must run before its port, module and credentials can be written into the
        // settings; why carries the reason it failed to start.
        ASSERT_TRUE(Daemon.Start(&why)) << why.toStdString();
        // Settings are written through the tool itself. Ctl appends the settings and user file
        // options to this call, so every later run reads the same two files.
        const TRun set = Ctl({"settings", "set", "RsyncServer=127.0.0.1", "RsyncModule=" + Daemon.Module(),
                              "RsyncUserName=" + Daemon.User(), "RsyncPassword=" + Daemon.Password(),
                              "RsyncExtraParameters=" + Daemon.PortOption(), "IcaclsPermissions=true"});
        ASSERT_EQ(set.Status, 0) << set.Err.toStdString();
        // The catalogue lies in the working folder. Knjiga's remote folder is served, Nema's is
        // never created, and Web has no rsync element. A run with --all therefore yields exactly
        // two result lines.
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
        // Only Ledger exists below the update root, with two regular files, one in a subfolder.
        // That is why a first sync reports two transferred files.
        const QString ledger = Daemon.UpdateRoot() + "/Ledger";
        QDir().mkpath(ledger);
        Server.Write("ledger.exe", "MZ binary");
        Server.Write("data/ledger.dat", QByteArray(100000, 'd'));
        ASSERT_TRUE(QFile::copy(Server.File("ledger.exe"), ledger + "/ledger.exe"));
        QDir().mkpath(ledger + "/data");
        ASSERT_TRUE(QFile::copy(Server.File("data/ledger.dat"), ledger + "/data/ledger.dat"));
    }

    // Runs the tool to completion in the working folder. The settings and user file options are
    // appended to every call except a sync that already names --app-file, and no run may print the
    // daemon password on either stream.
    TRun Ctl(QStringList args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
             const QString& program = QStringLiteral(ORVELANCTL)) {
        if (args.first() != "sync" || !args.contains("--app-file"))
            args << "--app-file" << Work.File("settings.xml") << "--user-file" << Work.File("user.xml");
        QProcess p;
        p.setWorkingDirectory(Work.Path());
        p.setProcessEnvironment(env);
        p.start(program, args);
        // A timeout is only an EXPECT, so the test still goes on to read whatever output the
        // process gave.
        EXPECT_TRUE(p.waitForFinished(120000));
        // A crash exit maps to -1 instead of the exit code Qt reports for it.
        TRun r{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
               QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
        // This holds for every call, settings set included, although that call carries the
        // password as an argument.
        EXPECT_FALSE(QString(r.Out + r.Err).contains(Daemon.Password())) << "the password must not show";
        return r;
    }

    // Started anew in SetUp for each test.
    TRsyncDaemon Daemon;
    // The client's folder: the tool's working directory, the home of settings.xml and user.xml,
    // and the root that destinations such as Apps/Ledger resolve against.
    TestDir Work;
    // A scratch folder on the server side. Its files are copied into the daemon's tree, and the
    // symlink test uses one as a link target.
    TestDir Server;
};

// The company is named in lower case and still selects Primjer. The overall status is 1 because
// one of the two applications fails.
TEST_F(OrvelanctlSync, AllApplicationsOfACompanyAsJsonLines) {
    const TRun r = Ctl({"sync", "--company", "primjer", "--all", "--json"});
    EXPECT_EQ(r.Status, 1) << r.Err.toStdString();
    // One JSON object per line, in catalogue order.
    const QStringList lines = r.Out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << r.Out.toStdString() << "the link is never synchronised";

    const QJsonObject ok = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    EXPECT_EQ(ok["target"].toString(), "Primjer/Financije/Knjiga");
    EXPECT_EQ(ok["exitCode"].toInt(-1), 0);
    // Defaults that would fail the check make a missing key count as a failure. The same holds for
    // toString("x") on knownError, which must be present and empty.
    EXPECT_FALSE(ok["gotErrors"].toBool(true));
    EXPECT_FALSE(ok["failed"].toBool(true));
    EXPECT_EQ(ok["knownError"].toString("x"), "");
    EXPECT_EQ(ok["progress"].toInt(), 100);
    EXPECT_EQ(ok["progressText"].toString(), "100 %");
    EXPECT_EQ(ok["transferredFiles"].toInt(), 2);
    EXPECT_TRUE(ok["consoleOutput"].toArray().contains("Number of regular files transferred: 2"));
    EXPECT_TRUE(ok["errorOutput"].toArray().isEmpty());
    // The application path Apps\Ledger\ledger.exe leads to files below Work/Apps/Ledger, so the
    // destination is the executable's folder taken relative to the working folder.
    EXPECT_EQ(TestDir::Read(Work.File("Apps/Ledger/data/ledger.dat")), QByteArray(100000, 'd'));

    const QJsonObject bad = QJsonDocument::fromJson(lines[1].toUtf8()).object();
    EXPECT_EQ(bad["target"].toString(), "Primjer/Financije/Nema");
    EXPECT_TRUE(bad["gotErrors"].toBool());
    EXPECT_TRUE(bad["failed"].toBool());
    EXPECT_NE(bad["exitCode"].toInt(), 0);
    // The message names Merged/Update/Nema, so the remote folder Nema/ is looked up below
    // Merged/Update of the module.
    EXPECT_EQ(bad["knownError"].toString(),
              "Ne postoji udaljeni direktorij \"Merged/Update/Nema\" u modulu \"" + Daemon.Module() + "\"");
}

TEST_F(OrvelanctlSync, PlainOutputShowsProgressAndTheFailureReport) {
    const TRun good = Ctl({"sync", "--company", "Primjer", "--app", "Knjiga"});
    EXPECT_EQ(good.Status, 0) << good.Out.toStdString() << good.Err.toStdString();
    EXPECT_TRUE(good.Out.contains("Primjer/Financije/Knjiga: 100 %")) << good.Out.toStdString();
    // The second run finds nothing to do. Its whole output is one sentence instead of a progress
    // line.
    const TRun again = Ctl({"sync", "--company", "Primjer", "--app", "Knjiga"});
    EXPECT_EQ(again.Status, 0);
    EXPECT_EQ(again.Out.toStdString(), "Primjer/Financije/Knjiga: already up to date, nothing transferred\n")
        << "nothing to do is said in words";

    const TRun bad = Ctl({"sync", "--company", "Primjer", "--app", "Nema"});
    EXPECT_EQ(bad.Status, 1);
    EXPECT_TRUE(bad.Err.contains(QString::fromUtf8("Ažuriranje nije uspjelo\nNe postoji udaljeni direktorij "
                                                   "\"Merged/Update/Nema\"")))
        << "the failure report goes to standard error: " << bad.Err.toStdString();
    // The failure report goes only to standard error and never to standard output.
    EXPECT_FALSE(bad.Out.contains(QString::fromUtf8("Ažuriranje nije uspjelo"))) << bad.Out.toStdString();
}

TEST_F(OrvelanctlSync, CatalogueComesLikeTheStartUpRefreshAfterWhatACutFetchLeft) {
    // The launcher's folder name picks the remote folder; orvelanctl lies beside the launcher.
    const QString remote = Daemon.UpdateRoot() + '/' + QFileInfo(QStringLiteral(ORVELANCTL)).dir().dirName();
    QDir().mkpath(remote);
    ASSERT_TRUE(QFile::copy(Server.Write("cat.xml", "<k><company><firma>Nova</firma></company></k>"),
                            remote + "/postavke.xml"));
    // A fetch cut off midway left rsync's temporary file; only that goes, nothing merely like it.
    Work.Write(".postavke.xml.Ab12Cd", QByteArray(100000, 'x'));
    // Each kept name misses that shape in exactly one way: a five-character suffix, a
    // non-alphanumeric character, seven characters, no leading dot, another base name, a folder,
    // or a symlink.
    const QStringList kept = {".postavke.xml.Ab12C", ".postavke.xml.Ab12C_", ".postavke.xml.Ab12Cde",
                              "postavke.xml.Ab12Cd", ".ledger.exe.Ab12Cd",   ".postavke.xml.Dir123/x",
                              ".postavke.xml.Lnk123"};
    // The first six names are written as files; Dir123/x makes .postavke.xml.Dir123 a folder. The
    // seventh becomes a symlink below.
    for (const QString& name : kept.mid(0, 6))
        Work.Write(name, "keep");
    // The link points into Server. The final check on the target's contents shows the cleanup
    // neither followed the link nor removed its target.
    ASSERT_TRUE(QFile::link(Server.Write("target", "keep"), Work.File(".postavke.xml.Lnk123")));

    const TRun r = Ctl({"sync", "--catalogue", "--json"});
    EXPECT_EQ(r.Status, 0) << r.Out.toStdString();
    // A catalogue sync prints a single JSON object whose target is "catalogue".
    EXPECT_EQ(QJsonDocument::fromJson(r.Out.toUtf8()).object()["target"].toString(), "catalogue");
    EXPECT_EQ(TestDir::Read(Work.File("postavke.xml")), "<k><company><firma>Nova</firma></company></k>");
    EXPECT_FALSE(QFile::exists(Work.File(".postavke.xml.Ab12Cd")));
    // exists follows links, so isSymLink keeps the check true for the link even if its target were
    // gone.
    for (const QString& name : kept)
        EXPECT_TRUE(QFileInfo(Work.File(name)).isSymLink() || QFile::exists(Work.File(name)))
            << name.toStdString();
    EXPECT_EQ(TestDir::Read(Server.File("target")), "keep");
}

TEST_F(OrvelanctlSync, WithAKeyBesideItTheCatalogueReplacesTheOneInUseOnlyWhenItsSignatureHolds) {
    // A copy of the tool with the administrator's key beside it; its folder's name picks the remote folder.
    TestDir install;
    // A copy of the tool placed in opt, so the remote folder becomes update root plus /opt.
    const QString tool = install.File("opt/orvelanctl");
    QDir().mkpath(install.File("opt"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORVELANCTL), tool));
    // Gives the copy owner read, write and execute so it can be started.
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const MinisignKey key(install.File("izdavac"), "kljuc");
    // The public key lies beside the tool as postavke.pub. The tool checks the catalogue only
    // because this file is there.
    ASSERT_TRUE(QFile::copy(key.PublicFile(), install.File("opt/postavke.pub")));
    const QString served = Daemon.UpdateRoot() + "/opt/postavke.xml";
    QDir().mkpath(Daemon.UpdateRoot() + "/opt");
    const QByteArray signedCatalogue = "<k><company><firma>Potpisana</firma></company></k>";
    ASSERT_TRUE(QFile::copy(Server.Write("signed.xml", signedCatalogue), served));
    // The signature lands beside the served file as served + ".minisig", which is what gets
    // compared below.
    key.Sign(served, "version=2");

    const TRun good = Ctl({"sync", "--catalogue"}, QProcessEnvironment::systemEnvironment(), tool);
    EXPECT_EQ(good.Status, 0) << good.Err.toStdString();
    EXPECT_EQ(TestDir::Read(Work.File("postavke.xml")), signedCatalogue);
    // The signature travels with the catalogue and is stored next to it.
    EXPECT_EQ(TestDir::Read(Work.File("postavke.xml.minisig")), TestDir::Read(served + ".minisig"));
    // The download goes to a staging name first, and nothing of it may remain.
    EXPECT_FALSE(QFileInfo::exists(Work.File(".postavke.staging")));

    // Changed on the server after signing.
    QFile::remove(served);
    ASSERT_TRUE(QFile::copy(
        Server.Write("changed.xml", "<k><company><firma>Podmetnuta</firma></company></k>"), served));
    // The old .minisig is still served but no longer matches the changed file.
    const TRun refused = Ctl({"sync", "--catalogue"}, QProcessEnvironment::systemEnvironment(), tool);
    EXPECT_EQ(refused.Status, 1);
    EXPECT_TRUE(
        refused.Err.contains("orvelanctl sync: catalogue refused: Potpis datoteke postavke.xml nije valjan"))
        << refused.Err.toStdString();
    // A refused catalogue leaves the one in use byte for byte as it was, and the staging copy is
    // removed as well.
    EXPECT_EQ(TestDir::Read(Work.File("postavke.xml")), signedCatalogue);
    EXPECT_FALSE(QFileInfo::exists(Work.File(".postavke.staging")));
}

// rsync stands in for itself here: the scripted child, found in the current folder before the search path.
TEST_F(OrvelanctlSync, NonZeroExitWithoutStandardErrorIsAFailure) {
    // The copy is named rsync and lies in the working folder.
    ASSERT_TRUE(QFile::copy(QStringLiteral(SCRIPTED_CHILD), Work.File("rsync")));
    ASSERT_TRUE(QFile::setPermissions(Work.File("rsync"), QFile::ReadOwner | QFile::ExeOwner));
    // step reaches the scripted child as its extra rsync parameter and tells it how to end without
    // writing to standard error.
    struct Case {
        const char* step;
        int exitCode;
        QString words;
    } cases[] = {
        {"exit:12", 12, QString::fromUtf8("RSync je završio s greškom 12: greška u toku podataka protokola")},
        {"signal:9", 137, QString::fromUtf8("RSync je prekinut signalom 9")},
    };
    // This advice follows the cause in the plain report.
    const QString advice =
        QString::fromUtf8("\nPokušajte ponovno; ako se greška ponovi, javite administratoru ovu poruku.\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        // The extra parameters become the step alone, without the port option, since no daemon is
        // contacted.
        ASSERT_EQ(Ctl({"settings", "set", QStringLiteral("RsyncExtraParameters=") + c.step}).Status, 0);
        const TRun json = Ctl({"sync", "--company", "Primjer", "--app", "Knjiga", "--json"});
        EXPECT_EQ(json.Status, 1) << json.Out.toStdString() << json.Err.toStdString();
        const QJsonObject line = QJsonDocument::fromJson(json.Out.toUtf8()).object();
        EXPECT_EQ(line["exitCode"].toInt(), c.exitCode);
        // gotErrors reflects only output on standard error, yet failed is still true: the exit
        // code alone decides failure.
        EXPECT_FALSE(line["gotErrors"].toBool(true)) << "nothing came on standard error";
        EXPECT_TRUE(line["failed"].toBool());

        const TRun plain = Ctl({"sync", "--company", "Primjer", "--app", "Knjiga"});
        EXPECT_EQ(plain.Status, 1);
        EXPECT_TRUE(plain.Err.contains(QString::fromUtf8("Ažuriranje nije uspjelo\n") + c.words + advice))
            << plain.Err.toStdString();
    }
}

TEST_F(OrvelanctlSync, ApplicationNamedLikeAnOptionIsRefusedAndRunsNothing) {
    const QString proof = Work.File("ran");
    // The application path begins with an option-like folder name. Executed as rsync's remote
    // shell, it would create proof.
    const QString name = "--rsh=sh -c 'touch " + proof + "' #";
    Work.Write("evil.xml", QString("<katalog><company><firma>Primjer</firma><group><grupa>G</grupa>"
                                   "<application><name>Zlo</name><aplikacija>" +
                                   name + "\\app.sh</aplikacija></application></group></company></katalog>")
                               .toUtf8());
    // The parameter set of the reproduction: rsync refuses --rsh beside --contimeout.
    ASSERT_EQ(Ctl({"settings", "set", "RsyncVerdinaParameters=--recursive --times --verbose"}).Status, 0);
    // --file points this run at evil.xml instead of the default catalogue.
    const TRun r = Ctl({"sync", "--company", "Primjer", "--app", "Zlo", "--file", Work.File("evil.xml")});
    // Status 2, as in CannotStartGivesStatusTwo: the run is refused before rsync starts.
    EXPECT_EQ(r.Status, 2) << r.Out.toStdString();
    // The remote folder comes from the first folder of the application path plus "/", and one
    // starting with "-" is refused.
    EXPECT_TRUE(r.Err.contains(QString::fromUtf8("Neispravan udaljeni direktorij \"%1/\": ne smije počinjati "
                                                 "znakom \"-\"")
                                   .arg(name)))
        << r.Err.toStdString();
    EXPECT_FALSE(QFile::exists(proof)) << "the file name ran as a command";
}

// Killed mid-transfer, orvelanctl takes both rsync processes with it; the destination stays as it was
// cut, marked, and the next sync repairs it. A stop by signal reports nothing as a result.
TEST_F(OrvelanctlSync, KilledMidTransferTakesRsyncAlongAndTheNextSyncRepairs) {
    // 8 MiB of seeded random bytes that compression cannot shrink. With --bwlimit=1m the transfer
    // lasts several seconds, which leaves time to kill the tool midway.
    QByteArray big(8 * 1024 * 1024, Qt::Uninitialized);
    // fillRange counts 32-bit words, hence size / 4.
    QRandomGenerator(5).fillRange(reinterpret_cast<quint32*>(big.data()), big.size() / 4);
    ASSERT_TRUE(QFile::copy(Server.Write("big.bin", big), Daemon.UpdateRoot() + "/Ledger/big.bin"));
    const QString file = Work.File("Apps/Ledger/big.bin");
    // Marks of unfinished destinations are kept in this folder next to user.xml, not in the
    // destination.
    const QString marks = Work.File("incomplete"); // beside --user-file
    const auto size = [&] { return QFileInfo(file).size(); };
    struct Case {
        int signal;
        const char* name;
    } cases[] = {{SIGKILL, "SIGKILL"}, {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each signal starts from an empty destination, so the file grows from zero.
        QDir(Work.File("Apps")).removeRecursively();
        ASSERT_EQ(
            Ctl({"settings", "set", "RsyncExtraParameters=" + Daemon.PortOption() + " --bwlimit=1m"}).Status,
            0);
        QProcess ctl;
        ctl.setWorkingDirectory(Work.Path());
        // Started directly rather than through Ctl, because the test must act while the tool is
        // still running.
        ctl.start(QStringLiteral(ORVELANCTL),
                  {"sync", "--company", "Primjer", "--app", "Knjiga", "--app-file", Work.File("settings.xml"),
                   "--user-file", Work.File("user.xml")});
        ASSERT_TRUE(ctl.waitForStarted());
        // The first bytes on disk show that rsync is writing, so the kill lands mid-transfer.
        ASSERT_TRUE(PollUntil([&] { return size() > 0; })) << "the transfer did not begin";
        const QList<long> rsync = ProcessesBelow(ctl.processId());
        // Expected: exactly two processes below the tool.
        ASSERT_EQ(rsync.size(), 2) << "rsync and its receiving process";

        ::kill(static_cast<pid_t>(ctl.processId()), c.signal);
        ASSERT_TRUE(ctl.waitForFinished(30000));
        // SIGKILL cannot be handled, so Qt sees a crash. The other signals are handled and the
        // tool exits with 128 + signal, e.g. 143 for SIGTERM (15).
        if (c.signal == SIGKILL) {
            EXPECT_EQ(ctl.exitStatus(), QProcess::CrashExit);
        } else {
            EXPECT_EQ(ctl.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(ctl.exitCode(), 128 + c.signal);
            const QString out = QString::fromUtf8(ctl.readAllStandardOutput());
            // A single stdout line names where the transfer stopped.
            EXPECT_TRUE(out.startsWith("Primjer/Financije/Knjiga: stopped at ") && out.count('\n') == 1)
                << out.toStdString();
            EXPECT_TRUE(QString::fromUtf8(ctl.readAllStandardError())
                            .contains(QLatin1String("stopped by ") + c.name));
        }
        EXPECT_TRUE(PollUntil([&] { return std::all_of(rsync.begin(), rsync.end(), ProcessEnded); }, 10000))
            << "rsync outlived the process that started it";
        // The size must stay the same over 300 ms after the run ends, and stay below the full
        // size.
        const qint64 cut = size();
        QThread::msleep(300);
        EXPECT_EQ(size(), cut) << "written into after the run had ended";
        EXPECT_LT(cut, big.size()) << "rsync went on to the end of the file";
        // Exactly one mark file records the unfinished destination.
        EXPECT_EQ(QDir(marks).entryList(QDir::Files).size(), 1) << "the destination is left marked";

        // The bandwidth limit goes, so the repair runs at full speed.
        ASSERT_EQ(Ctl({"settings", "set", "RsyncExtraParameters=" + Daemon.PortOption()}).Status, 0);
        const TRun repair = Ctl({"sync", "--company", "Primjer", "--app", "Knjiga"});
        EXPECT_EQ(repair.Status, 0) << repair.Out.toStdString();
        // The repair restores the whole file, and its mark is removed.
        EXPECT_TRUE(TestDir::Read(file) == big) << "the cut file was not repaired";
        EXPECT_TRUE(QDir(marks).entryList(QDir::Files).isEmpty());
    }
}

TEST_F(OrvelanctlSync, CannotStartGivesStatusTwo) {
    QProcessEnvironment noRsync = QProcessEnvironment::systemEnvironment();
    // PATH names a folder that does not exist, and the working folder holds no rsync here, so
    // rsync cannot be found.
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
    // Every case must fail before anything is written to standard output.
    for (const Case& c : cases) {
        const TRun r = Ctl(c.args, c.env);
        EXPECT_EQ(r.Status, 2) << c.name << ": " << r.Err.toStdString();
        EXPECT_TRUE(r.Out.isEmpty()) << c.name << ": " << r.Out.toStdString();
        // Only the missing-rsync case uses the changed environment, so comparing environments
        // picks it out.
        if (c.env == noRsync) {
            EXPECT_TRUE(
                r.Err.contains(QString::fromUtf8("Program \"rsync\" nije pronađen, pa ažuriranje ne može "
                                                 "početi\nJavite administratoru da instalira rsync.")))
                << r.Err.toStdString();
        }
    }
    // No case got as far as transferring the application.
    EXPECT_FALSE(QFile::exists(Work.File("Apps/Ledger/ledger.exe")));
    // A negative --retry-for is refused as not being a number of seconds.
    const TRun bad = Ctl({"sync", "--company", "Primjer", "--all", "--retry-for", "-1"});
    EXPECT_EQ(bad.Status, 2);
    EXPECT_TRUE(bad.Err.contains("--retry-for needs a number of seconds")) << bad.Err.toStdString();
}

// The morning rush: a whole office syncs at once against a server that takes four connections at a time.
// Everybody waits their turn and gets the application.
TEST(OrvelanctlRush, FortyAtOnceAgainstFourConnectionsAllSucceed) {
    // Ten times the daemon's connection limit, so most clients are turned away at first and must
    // retry.
    constexpr int Clients = 40;
    TRsyncDaemon::TOptions options;
    options.MaxConnections = 4;
    TRsyncDaemon daemon(options);
    QString why;
    ASSERT_TRUE(daemon.Start(&why)) << why.toStdString();
    TestDir work;
    // Random contents of 1.5 MiB and 512 KiB with fixed seeds, so every client must receive the
    // same bytes.
    QByteArray program(1536 * 1024, Qt::Uninitialized);
    QByteArray data(512 * 1024, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(program.data()), program.size() / 4);
    QRandomGenerator(8).fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
    const QString app = daemon.UpdateRoot() + "/Rush";
    ASSERT_TRUE(QDir().mkpath(app + "/data"));
    ASSERT_TRUE(QFile::copy(work.Write("rush.exe", program), app + "/rush.exe"));
    ASSERT_TRUE(QFile::copy(work.Write("data/rush.dat", data), app + "/data/rush.dat"));
    const QString catalogue = work.Write("postavke.xml", R"(<katalog><company><firma>Ured</firma>
<group><grupa>G</grupa><application><name>Rush</name><aplikacija>Apps\Rush\rush.exe</aplikacija>
<rsync><remotedirectory>Rush/</remotedirectory></rsync></application></group></company></katalog>)");
    // Every client shares one settings pair, written once below.
    const QStringList files = {"--app-file", work.File("settings.xml"), "--user-file", work.File("user.xml")};
    QProcess set;
    set.start(QStringLiteral(ORVELANCTL),
              QStringList{"settings", "set", "RsyncServer=127.0.0.1", "RsyncModule=" + daemon.Module(),
                          "RsyncUserName=" + daemon.User(), "RsyncPassword=" + daemon.Password(),
                          "RsyncExtraParameters=" + daemon.PortOption()} +
                  files);
    ASSERT_TRUE(set.waitForFinished(60000));
    ASSERT_EQ(set.exitCode(), 0) << set.readAllStandardError().constData();

    std::vector<std::unique_ptr<QProcess>> clients;
    for (int i = 0; i < Clients; ++i) {
        // Each client runs in its own folder, so its Apps/Rush destination is its own.
        const QString folder = work.File(QStringLiteral("pc%1").arg(i));
        ASSERT_TRUE(QDir().mkpath(folder));
        auto p = std::make_unique<QProcess>();
        p->setWorkingDirectory(folder);
        p->setProgram(QStringLiteral(ORVELANCTL));
        p->setArguments(
            QStringList{"sync", "--company", "Ured", "--app", "Rush", "--json", "--file", catalogue} + files);
        clients.push_back(std::move(p));
    }
    // All forty start before any is waited on, so their connections overlap.
    for (auto& p : clients)
        p->start();
    // A guard, so that a fault fails the test rather than hanging it.
    QElapsedTimer clock;
    clock.start();
    constexpr int GuardMs = 150000;
    int mostAttempts = 0;
    for (int i = 0; i < Clients; ++i) {
        QProcess& p = *clients[static_cast<size_t>(i)];
        // The clients share one overall budget. max keeps the wait at least 1 ms, because a
        // negative value would make waitForFinished wait without end.
        const bool ended =
            p.waitForFinished(static_cast<int>(std::max<qint64>(1, GuardMs - clock.elapsed())));
        if (!ended) {
            // Every client is killed so none outlives the failed test.
            for (auto& other : clients)
                other->kill();
            FAIL() << "client " << i << " had not ended after " << GuardMs / 1000 << " s";
        }
        const QByteArray out = p.readAllStandardOutput();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << i;
        EXPECT_EQ(p.exitCode(), 0) << i << ": " << out.constData() << p.readAllStandardError().constData();
        const QJsonObject line = QJsonDocument::fromJson(out).object();
        EXPECT_FALSE(line["failed"].toBool(true)) << i;
        // attempts counts the tries a client needed. A value above 1 anywhere shows the server
        // refused someone.
        mostAttempts = std::max(mostAttempts, line["attempts"].toInt());
        const QString folder = work.File(QStringLiteral("pc%1/Apps/Rush").arg(i));
        EXPECT_TRUE(TestDir::Read(folder + "/rush.exe") == program) << i;
        EXPECT_TRUE(TestDir::Read(folder + "/data/rush.dat") == data) << i;
    }
    EXPECT_GT(mostAttempts, 1) << "the server never turned anybody away: the rush did not happen";
}

} // namespace
