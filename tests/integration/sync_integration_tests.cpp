// The update session against a real rsync daemon on 127.0.0.1.
#include "QtTestApp.h"
#include "RecordingSyncView.h"
#include "RsyncDaemon.h"
#include "SyncRequest.h"
#include "SyncSession.h"
#include "TempDir.h"
#include "dmuSettings.h"
#include "lnClasses.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTimer>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

namespace {

// --inplace writes straight into the destination file, so a stop leaves it truncated. --update
// skips files newer on the receiver; the repair tests depend on both.
const QString ApplicationsParameters = QStringLiteral(
    "--contimeout=10 --exclude=*.filepart --copy-links --times --omit-dir-times --recursive --inplace "
    "--compress --verbose --stats --human-readable --info=progress2 --update");
// The extra parameters a new installation gets.
const QString DefaultExtraParameters = QStringLiteral("--no-p --no-g --chmod=ugo=rwX");
// Name of a mark file kept inside the destination folder. The session must never create one and
// must remove one it finds.
const QString LegacyMarker = QStringLiteral(".orvelan-incomplete");

::testing::Environment* const QtApp = ::testing::AddGlobalTestEnvironment(new TQtAppEnvironment);

using TView = TRecordingSyncView;

// Relative path -> SHA-256 of every regular file below root.
std::map<QString, QByteArray> Snapshot(const QString& root) {
    std::map<QString, QByteArray> files;
    // Hidden files are included, so a leftover dot file makes two snapshots differ.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        files[QDir(root).relativeFilePath(path)] =
            QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }
    return files;
}

// Relative path -> permission bits of every entry below root, root itself as ".".
std::map<QString, unsigned> Modes(const QString& root) {
    std::map<QString, unsigned> modes;
    auto add = [&](const QString& path) {
        struct stat st {};
        // lstat reports a symlink's own mode instead of its target's.
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
        // 07777 keeps permission, setuid, setgid and sticky bits and drops the file type.
        modes[QDir(root).relativeFilePath(path)] = st.st_mode & 07777;
    };
    add(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        add(it.next());
    return modes;
}

QByteArray RandomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    // A fixed seed, so equal sizes give equal bytes. RandomBytes(100000).left(5000) is exactly the
    // start of a served RandomBytes(100000).
    QRandomGenerator gen(42);
    gen.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

class SyncIntegration : public ::testing::Test {
protected:
    void SetUp() override {
        QString why;
        ASSERT_TRUE(Daemon.Start(&why)) << why.toStdString();
    }

    // Session holds a reference to View, and View points back at Session. Declared last, Session
    // is destroyed first.
    struct TResult {
        std::unique_ptr<TView> View;
        std::unique_ptr<TSyncSession> Session;
    };

    // One synchronisation as a click would start it; extra goes after the parameter set.
    TResult Sync(const QString& appDir, const QString& dest, const QString& extra = QString(),
                 const QString& password = QString(), const QString& baseSource = QString(),
                 std::function<void(TResult&)> beforeRun = nullptr) {
        TResult r{std::make_unique<TView>(), nullptr};
        r.Session = std::make_unique<TSyncSession>(*r.View);
        r.View->Session = r.Session.get();
        r.Session->SetRsync_exe(QStringLiteral("rsync.exe"));
        // Parameters, then the daemon's port option, then extra.
        r.Session->SetRsync_parameters(Parameters + ' ' + Daemon.PortOption() +
                                       (extra.isEmpty() ? QString() : ' ' + extra));
        r.Session->SetBaseSource(baseSource.isEmpty() ? Daemon.BaseSource() : baseSource);
        r.Session->SetApplicationDirectory(appDir);
        r.Session->SetDestination(dest);
        // The password reaches rsync through its environment, not the command line.
        r.Session->Rsync_environment()
            << "RSYNC_PASSWORD=" + (password.isEmpty() ? Daemon.Password() : password);
        r.Session->SetIcaclsPermissions(ResetPermissions);
        // Marks go to the per-user folder, not into the destination.
        r.Session->SetMarkFolder(User.Path());
        // Runs after configuration and before Run, so it can hook view callbacks.
        if (beforeRun)
            beforeRun(r);
        r.Session->Run();
        // Run returns before rsync ends. The session has finished once it has closed the view.
        EXPECT_TRUE(SpinUntil([&] { return r.View->Closes > 0; }));
        const QString all = r.Session->ConsoleOutput().Lines().join('\n') +
                            r.Session->ErrorOutput().Lines().join('\n') + r.View->Reports.join('\n');
        EXPECT_FALSE(all.contains(Daemon.Password())) << "the password must not show anywhere";
        return r;
    }

    // A synchronisation stopped by the user once the transfer has begun; slowed down so that the stop lands
    // midway.
    TResult StoppedSync(const QString& appDir, const QString& dest, const QString& extra = QString()) {
        return Sync(appDir, dest, "--bwlimit=1m " + extra, QString(), QString(), [](TResult& r) {
            // Calls CloseQuery once: the first progress above zero while rsync runs and before a
            // stop was asked.
            r.View->OnProgress = [&r](int position) {
                if (position > 0 && r.Session->Runner().IsRunning() && !r.Session->Stopped())
                    r.Session->CloseQuery();
            };
        });
    }

    // A file of the server's Merged/Update folder.
    void Serve(const QString& path, const QByteArray& bytes) {
        const QString target = Daemon.UpdateRoot() + '/' + path;
        QDir().mkpath(QFileInfo(target).path());
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    }

    TRsyncDaemon Daemon;
    TestDir Local;
    TestDir User; // the folder of the per-user settings file
    // Applications' parameters plus a new installation's extras. Tests may replace it before
    // calling Sync.
    QString Parameters = ApplicationsParameters + ' ' + DefaultExtraParameters;
    // Mirrors the IcaclsPermissions setting.
    bool ResetPermissions = true;
};

TEST_F(SyncIntegration, FirstSyncThenNoChangeSync) {
    TestDir server;
    const QString app = Daemon.UpdateRoot() + "/Ledger";
    QDir().mkpath(app + "/sub");
    QFile::copy(server.Write("a.txt", "hello\n"), app + "/a.txt");
    QFile::copy(server.Write("b.bin", RandomBytes(300000)), app + "/sub/b.bin");
    // A non-ASCII file name must arrive unchanged.
    QFile::copy(server.Write("c.txt", "ćevapi"), app + QString::fromUtf8("/čćž.txt"));
    const QString dest = Local.File("Apps/Ledger");

    TResult first = Sync("Ledger/", dest);
    EXPECT_FALSE(first.Session->GotErrors()) << first.Session->ErrorOutput().Lines().join('\n').toStdString();
    EXPECT_EQ(first.Session->ExitCode(), 0u);
    EXPECT_EQ(first.Session->ProgressPosition(), 100);
    EXPECT_EQ(first.Session->ProgressText(), "100 %");
    EXPECT_EQ(first.Session->Phase(), TSyncPhase::spSyncingStandard);
    EXPECT_EQ(first.Session->TransferredFiles(), 3);
    EXPECT_TRUE(first.View->Reports.isEmpty());
    EXPECT_EQ(Snapshot(dest), Snapshot(app));
    // A clean sync leaves no mark behind.
    EXPECT_FALSE(QFile::exists(first.Session->MarkFile()));

    TResult again = Sync("Ledger/", dest);
    EXPECT_FALSE(again.Session->GotErrors());
    // Nothing changed on the server, so the second run transfers no files.
    EXPECT_EQ(again.Session->TransferredFiles(), 0);
    EXPECT_TRUE(again.Session->ConsoleOutput().Lines().contains("Number of regular files transferred: 0"));
    EXPECT_EQ(Snapshot(dest), Snapshot(app));
}

TEST_F(SyncIntegration, KnownFailuresAreDecoded) {
    QDir().mkpath(Daemon.UpdateRoot() + "/Ledger");
    struct Case {
        const char* name;
        QString appDir;
        QString password;
        QString baseSource;
        QString message;
    } cases[] = {
        {"unknown module", "Ledger/", "", "orvelan@127.0.0.1::nemamodula/",
         "Modul \"nemamodula\" ne postoji"},
        {"wrong password", "Ledger/", "kriva", "", "Nije uspjela prijava na modul \"verdina\""},
        // .invalid never resolves (RFC 2606).
        {"unknown host", "Ledger/", "", "orvelan@nohost.invalid::verdina/",
         "Server \"nohost.invalid\" ne postoji"},
        {"missing remote folder", "Nema/", "", "",
         "Ne postoji udaljeni direktorij \"Merged/Update/Nema\" u modulu \"verdina\""},
    };
    for (const Case& c : cases) {
        // Each case gets its own destination, named after the case.
        TResult r = Sync(c.appDir, Local.File(c.name), QString(), c.password, c.baseSource);
        EXPECT_TRUE(r.Session->GotErrors()) << c.name;
        EXPECT_NE(r.Session->ExitCode(), 0u) << c.name;
        EXPECT_EQ(r.Session->KnownError(), c.message) << c.name;
        ASSERT_EQ(r.View->Reports.size(), 1) << c.name;
        // The decoded line first, then how rsync ended.
        EXPECT_TRUE(r.View->Reports[0].startsWith(QString::fromUtf8("Ažuriranje nije uspjelo\r\n") +
                                                  c.message + "\r\nRSync je završio s greškom "))
            << r.View->Reports[0].toStdString();
    }
}

// A truncated file that rsync left 0600 must end with the contents and the modes a fresh transfer gives,
// with the permission reset off and the default extra parameters, which do not preserve permissions.
TEST_F(SyncIntegration, StoppedTransferIsRepairedWithTheModesOfAFreshTransfer) {
    ResetPermissions = false;
    Serve("Big/big.bin", RandomBytes(4 * 1024 * 1024));
    Serve("Big/small.txt", "small");
    Serve("Big/bin/tool.sh", "#!/bin/sh\n");
    const QString app = Daemon.UpdateRoot() + "/Big";
    ::chmod(QFile::encodeName(app + "/big.bin").constData(), 0640);
    ::chmod(QFile::encodeName(app + "/bin/tool.sh").constData(), 0750);
    const QString dest = Local.File("Big");
    // A fixed umask of 022 makes the modes predictable: rw for everyone (0666) masked by 022 gives
    // the 0644 expected for big.bin.
    const mode_t umask = ::umask(022);

    TResult stopped = StoppedSync("Big/", dest);
    EXPECT_TRUE(stopped.Session->Stopped());
    EXPECT_EQ(stopped.Session->ExitCode(), 0u) << "a stop ends like a clean exit";
    EXPECT_TRUE(stopped.View->Reports.isEmpty()) << "a stop is no failure";
    ASSERT_TRUE(QFile::exists(dest + "/big.bin")) << "the stop came before the transfer began";
    ASSERT_LT(QFileInfo(dest + "/big.bin").size(), QFileInfo(app + "/big.bin").size())
        << "the stop came too late to leave a truncated file";
    EXPECT_TRUE(QFile::exists(stopped.Session->MarkFile()));
    EXPECT_FALSE(QFile::exists(dest + '/' + LegacyMarker)) << "no mark in the application's folder";

    TResult repaired = Sync("Big/", dest);
    // A transfer into an empty folder gives the modes the repaired folder must match.
    TResult fresh = Sync("Big/", Local.File("Fresh"));
    ::umask(umask);
    EXPECT_TRUE(repaired.Session->Repairing());
    EXPECT_FALSE(repaired.Session->Failed())
        << repaired.Session->ErrorOutput().Lines().join('\n').toStdString();
    EXPECT_EQ(Snapshot(dest), Snapshot(app));
    EXPECT_EQ(Modes(dest), Modes(Local.File("Fresh")));
    EXPECT_EQ(Modes(dest)["big.bin"], 0644u);
    EXPECT_FALSE(QFile::exists(repaired.Session->MarkFile()));
}

// Each of these removed the mark while it lived in the destination, and the next sync skipped the
// truncated file for good.
TEST_F(SyncIntegration, MarkOutlivesWhatUsedToRemoveIt) {
    Serve("Big/big.bin", RandomBytes(4 * 1024 * 1024));
    Serve("Other/other.txt", "other");
    Serve("Orvelan/postavke.xml", "<postavke/>");
    const QString previous = QDir::currentPath();
    struct Case {
        const char* name;
        QString dest;
        QString extra;
        std::function<void()> between;
    } cases[] = {
        {"a folder shared with another application", Local.File("Shared"), QString(),
         [&] { EXPECT_FALSE(Sync("Other/", Local.File("Shared")).Session->Failed()); }},
        {"the launcher's own folder, where the catalogue is fetched", ".", QString(),
         [&] {
             const QString kept = Parameters;
             Parameters = TSettings::LauncherDefaultParameters;
             EXPECT_FALSE(Sync("Orvelan/postavke.xml", ".").Session->Failed());
             Parameters = kept;
         }},
        {"--delete among the extra parameters", Local.File("Deleting"), "--delete", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir().mkpath(Local.File("Here"));
        QDir::setCurrent(Local.File("Here"));
        // Resolved after the change of folder, so "." means Here.
        const QString big = QDir(c.dest).absoluteFilePath("big.bin");
        TResult stopped = StoppedSync("Big/", c.dest, c.extra);
        ASSERT_TRUE(stopped.Session->Stopped());
        ASSERT_LT(QFileInfo(big).size(), 4 * 1024 * 1024) << "the stop came too late";
        if (c.between)
            c.between();

        TResult repaired = Sync("Big/", c.dest, c.extra);
        QDir::setCurrent(previous);
        EXPECT_TRUE(repaired.Session->Repairing());
        EXPECT_FALSE(repaired.Session->Failed());
        EXPECT_EQ(TestDir::Read(big), TestDir::Read(Daemon.UpdateRoot() + "/Big/big.bin"));
        EXPECT_FALSE(QFile::exists(repaired.Session->MarkFile()));
        // Each case starts from an empty Here.
        QDir(Local.File("Here")).removeRecursively();
    }
}

TEST_F(SyncIntegration, OldMarkInTheDestinationIsTakenOverAndRemoved) {
    Serve("Big/big.bin", RandomBytes(100000));
    const QString dest = Local.File("Big");
    // What an earlier version left: a truncated file, newer than the server's, and its mark beside it.
    QFile cut(Local.Write("Big/big.bin", RandomBytes(100000).left(5000)));
    ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        cut.setFileTime(QDateTime::currentDateTime().addSecs(3600), QFileDevice::FileModificationTime));
    cut.close();
    // An empty mark file inside the destination.
    Local.Write("Big/" + LegacyMarker, "");

    TResult r = Sync("Big/", dest);
    EXPECT_TRUE(r.Session->Repairing());
    EXPECT_FALSE(r.Session->Failed());
    EXPECT_EQ(Snapshot(dest), Snapshot(Daemon.UpdateRoot() + "/Big"));
    EXPECT_FALSE(QFile::exists(dest + '/' + LegacyMarker));
    EXPECT_FALSE(QFile::exists(r.Session->MarkFile()));
}

// The destination comes from the catalogue: it reaches rsync as a path, never as an option.
TEST_F(SyncIntegration, DestinationThatReadsAsAnOptionIsOnlyAPath) {
    Serve("App/a.txt", "a");
    const QString proof = Local.File("ran");
    QDir().mkpath(Local.File("Here"));
    const QString previous = QDir::currentPath();
    QDir::setCurrent(Local.File("Here"));
    // rsync refuses --rsh beside --contimeout, so the parameter set lacks it.
    Parameters = "--recursive --times --verbose";
    const QString dest = "--rsh=sh -c 'touch " + proof + "' #";
    TResult r = Sync("App/", dest);
    QDir::setCurrent(previous);
    EXPECT_FALSE(QFile::exists(proof)) << "the destination ran as a remote shell";
    EXPECT_FALSE(r.Session->Failed()) << r.Session->ErrorOutput().Lines().join('\n').toStdString();
    // The files end up in a folder with exactly that name inside Here.
    EXPECT_EQ(TestDir::Read(Local.File("Here/" + dest + "/a.txt")), "a");
}

TEST_F(SyncIntegration, ApplicationWithoutFolderGoesToTheCurrentFolder) {
    Serve("Ledger/ledger.exe", "MZ");
    TSettings settings(TSettingsLocations{User.File("postavke_lokalno.xml"), User.File("settings.xml")});
    settings.SetRsyncServer("127.0.0.1");
    settings.SetRsyncModule(Daemon.Module());
    settings.SetRsyncUserName(Daemon.User());
    settings.SetRsyncPassword(Daemon.Password());
    settings.SetRsyncExtraParameters(Daemon.PortOption());
    TlnGroup group;
    TlnApplication& app = *group.Applications().AddApplication("Knjiga");
    app.SetFileName("ledger.exe");
    app.SetRSyncRemoteDirectory("Ledger/");

    // The request is built from settings and the catalogue entry, the same path a click takes.
    const TSyncRequest request = ApplicationSyncRequest(settings, app);
    // A file name without a folder makes the destination the current folder.
    EXPECT_EQ(request.Destination, ".");
    // The mark folder is the folder of the per-user settings file.
    EXPECT_EQ(request.MarkFolder, User.Path());
    TView view;
    TSyncSession session(view);
    view.Session = &session;
    request.ApplyTo(session);
    const QString previous = QDir::currentPath();
    // The destination "." becomes Local for this run.
    QDir::setCurrent(Local.Path());
    session.Run();
    EXPECT_TRUE(SpinUntil([&] { return view.Closes > 0; }));
    QDir::setCurrent(previous);
    EXPECT_FALSE(session.Failed()) << session.ErrorOutput().Lines().join('\n').toStdString();
    EXPECT_EQ(TestDir::Read(Local.File("ledger.exe")), "MZ");
}

TEST(RsyncDaemonFixture, StopsByPid) {
    TRsyncDaemon daemon;
    QString why;
    ASSERT_TRUE(daemon.Start(&why)) << why.toStdString();
    EXPECT_GT(daemon.Port(), 0);
    EXPECT_TRUE(daemon.IsRunning());
    const long pid = daemon.Pid();
    daemon.Stop();
    // Signal 0 only tests whether the process exists. A non-zero result means it is gone.
    EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0);
}

} // namespace
