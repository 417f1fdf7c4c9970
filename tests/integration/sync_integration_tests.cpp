// The update session against a real rsync daemon on 127.0.0.1.
#include "QtTestApp.h"
#include "RecordingSyncView.h"
#include "RsyncDaemon.h"
#include "SyncSession.h"
#include "TempDir.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTimer>
#include <gtest/gtest.h>
#include <map>

namespace {

const QString ApplicationsParameters = QStringLiteral(
    "--contimeout=10 --exclude=*.filepart --copy-links --times --omit-dir-times --recursive --inplace "
    "--compress --verbose --stats --human-readable --info=progress2 --update");

::testing::Environment* const QtApp = ::testing::AddGlobalTestEnvironment(new TQtAppEnvironment);

using TView = TRecordingSyncView;

// Relative path -> SHA-256 of every regular file below root (the incomplete mark left out).
std::map<QString, QByteArray> Snapshot(const QString& root) {
    std::map<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName() == TSyncSession::IncompleteMarkerName)
            continue;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        files[QDir(root).relativeFilePath(path)] =
            QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }
    return files;
}

QByteArray RandomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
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
        r.Session->SetRsync_parameters(ApplicationsParameters + ' ' + Daemon.PortOption() +
                                       (extra.isEmpty() ? QString() : ' ' + extra));
        r.Session->SetBaseSource(baseSource.isEmpty() ? Daemon.BaseSource() : baseSource);
        r.Session->SetApplicationDirectory(appDir);
        r.Session->SetDestination(dest);
        r.Session->Rsync_environment()
            << "RSYNC_PASSWORD=" + (password.isEmpty() ? Daemon.Password() : password);
        r.Session->SetIcaclsPermissions(true);
        if (beforeRun)
            beforeRun(r);
        r.Session->Run();
        EXPECT_TRUE(SpinUntil([&] { return r.View->Closes > 0; }));
        const QString all = r.Session->ConsoleOutput().Lines().join('\n') + r.Session->ErrorOutput().Lines().join('\n') +
                            r.View->Reports.join('\n');
        EXPECT_FALSE(all.contains(Daemon.Password())) << "the password must not show anywhere";
        return r;
    }

    TRsyncDaemon Daemon;
    TestDir Local;
};

TEST_F(SyncIntegration, FirstSyncThenNoChangeSync) {
    TestDir server;
    const QString app = Daemon.UpdateRoot() + "/Ledger";
    QDir().mkpath(app + "/sub");
    QFile::copy(server.Write("a.txt", "hello\n"), app + "/a.txt");
    QFile::copy(server.Write("b.bin", RandomBytes(300000)), app + "/sub/b.bin");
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
    EXPECT_FALSE(QFile::exists(dest + '/' + TSyncSession::IncompleteMarkerName));

    TResult again = Sync("Ledger/", dest);
    EXPECT_FALSE(again.Session->GotErrors());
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
        TResult r = Sync(c.appDir, Local.File(c.name), QString(), c.password, c.baseSource);
        EXPECT_TRUE(r.Session->GotErrors()) << c.name;
        EXPECT_NE(r.Session->ExitCode(), 0u) << c.name;
        EXPECT_EQ(r.Session->KnownError(), c.message) << c.name;
        ASSERT_EQ(r.View->Reports.size(), 1) << c.name;
        EXPECT_TRUE(r.View->Reports[0].startsWith(QString::fromUtf8("Ažuriranje nije uspjelo\r\n") +
                                                  c.message + "\r\n\r\n"))
            << r.View->Reports[0].toStdString();
    }
}

TEST_F(SyncIntegration, StoppedTransferIsRepairedByTheNextSync) {
    const QString app = Daemon.UpdateRoot() + "/Big";
    QDir().mkpath(app);
    TestDir server;
    ASSERT_TRUE(QFile::copy(server.Write("big.bin", RandomBytes(12 * 1024 * 1024)), app + "/big.bin"));
    ASSERT_TRUE(QFile::copy(server.Write("small.txt", "small"), app + "/small.txt"));
    const QString dest = Local.File("Big");

    // Slowed down so that the stop lands midway.
    TResult stopped = Sync("Big/", dest, "--bwlimit=2m", QString(), QString(), [](TResult& r) {
        r.View->OnProgress = [&r](int position) {
            if (position > 0 && r.Session->Runner().IsRunning() && !r.Session->Stopped())
                r.Session->CloseQuery();
        };
    });
    EXPECT_TRUE(stopped.Session->Stopped());
    EXPECT_EQ(stopped.Session->ExitCode(), 0u) << "a stop ends like a clean exit";
    ASSERT_TRUE(QFile::exists(dest + "/big.bin")) << "the stop came before the transfer began";
    const qint64 partial = QFileInfo(dest + "/big.bin").size();
    ASSERT_LT(partial, QFileInfo(app + "/big.bin").size())
        << "the stop came too late to leave a truncated file";
    ASSERT_TRUE(QFile::exists(dest + '/' + TSyncSession::IncompleteMarkerName));

    // Without the mark, --update skips the truncated file for good: the fault the mark exists for.
    const QString unmarked = Local.File("Unmarked");
    QDir().mkpath(unmarked);
    {
        ASSERT_TRUE(QFile::copy(dest + "/big.bin", unmarked + "/big.bin"));
        QFile copy(unmarked + "/big.bin");
        ASSERT_TRUE(copy.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            copy.setFileTime(QFileInfo(dest + "/big.bin").lastModified(), QFileDevice::FileModificationTime));
        copy.close();
        TResult plain = Sync("Big/", unmarked);
        EXPECT_FALSE(plain.Session->GotErrors());
        EXPECT_NE(Snapshot(unmarked), Snapshot(app));
    }

    TResult repaired = Sync("Big/", dest);
    EXPECT_TRUE(repaired.Session->Repairing());
    EXPECT_FALSE(repaired.Session->GotErrors()) << repaired.Session->ErrorOutput().Lines().join('\n').toStdString();
    EXPECT_EQ(Snapshot(dest), Snapshot(app));
    EXPECT_FALSE(QFile::exists(dest + '/' + TSyncSession::IncompleteMarkerName));
}

TEST(RsyncDaemonFixture, StopsByPid) {
    TRsyncDaemon daemon;
    QString why;
    ASSERT_TRUE(daemon.Start(&why)) << why.toStdString();
    EXPECT_GT(daemon.Port(), 0);
    EXPECT_TRUE(daemon.IsRunning());
    const long pid = daemon.Pid();
    daemon.Stop();
    EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0);
}

} // namespace
