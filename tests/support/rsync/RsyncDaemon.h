#pragma once

// A real rsync daemon on 127.0.0.1 for tests: a free port, one module with an auth user and a secrets file.
// The served files live below ModuleRoot(); the launcher reads everything below Merged/Update.

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class QProcess;

class TRsyncDaemon {
public:
    struct TOptions {
        QString Module = QStringLiteral("verdina");
        QString User = QStringLiteral("orvelan");
        QString Password = QStringLiteral("Lozinka-7");
        // The module's "max connections": clients beyond it are turned away as busy. 0: no limit.
        int MaxConnections = 0;
    };

    TRsyncDaemon();
    explicit TRsyncDaemon(TOptions options);
    // Stops the daemon when it still runs.
    ~TRsyncDaemon();
    TRsyncDaemon(const TRsyncDaemon&) = delete;
    TRsyncDaemon& operator=(const TRsyncDaemon&) = delete;

    // Starts the daemon and waits until it accepts connections. False (with a reason) when it cannot.
    bool Start(QString* error = nullptr);
    // Stops the daemon by the PID from its pid file and waits until it is gone. The daemon also ends when
    // the process that started it dies.
    void Stop();
    bool IsRunning() const;

    int Port() const { return FPort; }
    const QString& Module() const { return FOptions.Module; }
    const QString& User() const { return FOptions.User; }
    const QString& Password() const { return FOptions.Password; }
    // The folder the module serves, and its Merged/Update folder (created by the constructor).
    QString ModuleRoot() const;
    QString UpdateRoot() const;
    // "USER@127.0.0.1::MODULE/", as the launcher composes it; rsync needs PortOption() beside it.
    QString BaseSource() const;
    QString PortOption() const;
    QString LogFile() const;
    long Pid() const { return FPid; }

private:
    TOptions FOptions;
    QTemporaryDir FDir;
    int FPort = 0;
    long FPid = 0;
    std::unique_ptr<QProcess> FProcess;
};

// Every process below root, from /proc: its children, theirs, and so on.
QList<long> ProcessesBelow(long root);
// True when the process has ended: gone, or a zombie left for whoever adopted it (it can do nothing more).
bool ProcessEnded(long pid);
