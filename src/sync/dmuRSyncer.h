#pragma once

// Runs rsync as a child process and hands its output, line by line, and its end to the owner.
// Everything is delivered on the thread that owns the runner, from its event loop.

#include "LineAssembler.h"
#include "OutputReader.h"

#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>

class TdmRSyncer : public QObject {
    Q_OBJECT
public:
    using TClearScreenEvent = std::function<void()>;
    // A line as the child wrote it (TLineAssembler::Text decodes it); the bytes are valid during the call.
    using TLineEvent = std::function<void(QByteArrayView line, bool startsOnNewLine)>;
    using TTerminateEvent = std::function<void(std::uint32_t exitCode)>;

    explicit TdmRSyncer(QObject* owner = nullptr);
    // While a child runs, it is left running but nothing more is delivered.
    ~TdmRSyncer() override;

    const TClearScreenEvent& ClearScreen() const { return FClearScreen; }
    void SetClearScreen(TClearScreenEvent value) { FClearScreen = std::move(value); }
    const TLineEvent& WriteLine() const { return FWriteLine; }
    void SetWriteLine(TLineEvent value) { FWriteLine = std::move(value); }
    const TLineEvent& WriteErrorLine() const { return FWriteErrorLine; }
    void SetWriteErrorLine(TLineEvent value) { FWriteErrorLine = std::move(value); }
    const TTerminateEvent& Terminate() const { return FTerminate; }
    void SetTerminate(TTerminateEvent value) { FTerminate = std::move(value); }

    const QString& Source() const { return FSource; }
    void SetSource(const QString& value) { FSource = value; }
    const QString& Destination() const { return FDestination; }
    void SetDestination(const QString& value) { FDestination = value; }
    const QString& Rsync_exe() const { return FRsync_exe; }
    void SetRsync_exe(const QString& value) { FRsync_exe = value; }
    const QString& Rsync_parameters() const { return FRsync_parameters; }
    void SetRsync_parameters(const QString& value) { FRsync_parameters = value; }
    QStringList& Rsync_environment() { return FRsync_environment; }
    const QStringList& Rsync_environment() const { return FRsync_environment; }
    void SetRsync_environment(const QStringList& value) { FRsync_environment = value; }

    // Starts the child and returns once it runs. Throws Exception when it cannot be started or is
    // already running; then nothing is delivered.
    void Run();
    bool IsRunning() const { return FRunning; }
    // Kills the child; the run then ends normally, with exit code 0. Throws Exception when nothing runs.
    void KillProcess();
    // The signal that ended the last child, 0 when it exited by itself or was killed by KillProcess. Its
    // exit code is then 128 + the signal.
    int ExitSignal() const { return FExitSignal; }

    // What Run starts: the program file, its arguments and its environment.
    QString ProgramPath() const;
    QStringList Arguments() const;
    QStringList ChildEnvironment() const;
    // The environment items after the overrides (NAME=VALUE each) are applied to base.
    static QStringList ApplyEnvironment(QStringList base, const QStringList& overrides);

    void RSyncProcessRead(QByteArrayView line, bool startsOnNewLine);
    void RSyncProcessErrorRead(QByteArrayView line, bool startsOnNewLine);
    void RSyncProcessTerminate(std::uint32_t exitCode);

private:
    // Hands a line to its callbacks, which are copies that survive a callback freeing the runner.
    static void Deliver(const TClearScreenEvent& clearScreen, const TLineEvent& writeLine,
                        QByteArrayView line, bool startsOnNewLine);
    // How long one turn of the event loop may spend on output before it handles other events, for all the
    // runners of its thread together.
    static constexpr qint64 DrainSliceMs = 5;
    void SetRunning(bool running);
    void ScheduleDrain();
    void Drain();
    // Parses one chunk of the stream, if any; false when a callback freed the runner.
    bool DrainChannel(TOutputReader* reader, std::shared_ptr<TLineAssembler> assembler, bool isError);
    void ProcessFinished(int exitCode, QProcess::ExitStatus status);

    TClearScreenEvent FClearScreen;
    TLineEvent FWriteLine;
    TLineEvent FWriteErrorLine;
    TTerminateEvent FTerminate;
    QString FSource;
    QString FDestination;
    QString FRsync_exe;
    QString FRsync_parameters;
    QStringList FRsync_environment;

    QProcess* FProcess = nullptr;
    TOutputReader* FOutReader = nullptr; // owned as children
    TOutputReader* FErrReader = nullptr;
    std::shared_ptr<TLineAssembler> FOutput = std::make_shared<TLineAssembler>();
    std::shared_ptr<TLineAssembler> FError = std::make_shared<TLineAssembler>();
    bool FRunning = false;
    bool FProcessEnded = false;
    bool FKilled = false;
    QTimer FDrainTimer;
    bool FDraining = false;
    std::uint32_t FExitCode = 0;
    int FExitSignal = 0;
    // Cleared by the destructor; a callback may free the runner, so each delivery checks it afterwards.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};
