#include "dmuRSyncer.h"

#include "ConsoleStrings.h"
#include "Exception.h"
#include "platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>

extern char** environ;

namespace {

// The runners of this thread whose child runs. They share one slice of each turn of the event loop, so that
// many consoles at once hold the loop no longer than one does.
thread_local int RunningRunners = 0;

} // namespace

TdmRSyncer::TdmRSyncer(QObject* owner) : QObject(owner) {
    FDrainTimer.setSingleShot(true);
    connect(&FDrainTimer, &QTimer::timeout, this, &TdmRSyncer::Drain);
}

TdmRSyncer::~TdmRSyncer() {
    *FAlive = false;
    SetRunning(false);
    if (FProcess && FProcess->state() != QProcess::NotRunning) {
        // Leave the child alone: keep its pipes drained so it cannot block, and let go when it ends.
        QProcess* orphan = FProcess;
        orphan->disconnect(this);
        orphan->setParent(nullptr);
        for (TOutputReader* reader : {FOutReader, FErrReader}) {
            if (!reader)
                continue;
            reader->disconnect(this);
            reader->setParent(orphan);
            reader->Discard();
        }
        connect(orphan, &QProcess::finished, orphan, &QObject::deleteLater);
        FProcess = nullptr;
    }
}

QString TdmRSyncer::ProgramPath() const {
    const QString name = FRsync_exe.trimmed();
    if (name == QLatin1String("rsync.exe"))
        return Platform::FindRsyncProgram();
    if (name.isEmpty())
        return QString();
    // Like the original platform: a bare name is looked for in the current folder only.
    return QDir::current().absoluteFilePath(name);
}

QStringList TdmRSyncer::Arguments() const {
    QStringList args = QProcess::splitCommand(FRsync_parameters);
    // Source and destination come from the server's catalogue: never read as options.
    args << QStringLiteral("--") << FSource << FDestination;
    return args;
}

QStringList TdmRSyncer::ApplyEnvironment(QStringList base, const QStringList& overrides) {
    auto nameOf = [](const QString& item) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        return eq < 0 ? QString() : item.left(eq);
    };
    auto findName = [&](const QStringList& list, const QString& name) -> qsizetype {
        for (qsizetype i = 0; i < list.size(); ++i)
            if (nameOf(list[i]) == name)
                return i;
        return -1;
    };
    for (const QString& entry : overrides) {
        const QString name = nameOf(entry);
        if (name.isEmpty())
            continue;
        const QString& first = overrides[findName(overrides, name)];
        const QString value = first.mid(name.size() + 1);
        const qsizetype at = findName(base, name);
        if (value.isEmpty()) {
            if (at >= 0)
                base.removeAt(at);
        } else if (at >= 0) {
            base[at] = name + QLatin1Char('=') + value;
        } else {
            base.append(name + QLatin1Char('=') + value);
        }
    }
    return base;
}

QStringList TdmRSyncer::ChildEnvironment() const {
    QStringList own;
    for (char** e = environ; e && *e; ++e)
        own.append(QString::fromLocal8Bit(*e));
    return ApplyEnvironment(own, FRsync_environment);
}

void TdmRSyncer::Run() {
    if (FRunning)
        throw Exception(QStringLiteral("rsync is already running"));
    const QString program = ProgramPath();
    if (program.isEmpty() || !QFileInfo(program).isFile()) {
        // Named as it was looked for: the platform's rsync by its own name, anything else by its path.
        const QString sought = FRsync_exe.trimmed() == QLatin1String("rsync.exe")
                                   ? Platform::RsyncProgramName()
                               : program.isEmpty() ? FRsync_exe.trimmed()
                                                   : program;
        throw Exception(
            ConsoleStrings::Format(ConsoleStrings::LoadStr(ConsoleStrings::sRsyncMissing), sought) +
            QLatin1Char('\n') + ConsoleStrings::LoadStr(ConsoleStrings::sAdviceRsyncMissing));
    }

    if (FProcess)
        FProcess->deleteLater();
    delete FOutReader;
    delete FErrReader;
    FOutReader = new TOutputReader(this);
    FErrReader = new TOutputReader(this);
    connect(FOutReader, &TOutputReader::Arrived, this, [this] { ScheduleDrain(); });
    connect(FErrReader, &TOutputReader::Arrived, this, [this] { ScheduleDrain(); });
    FProcess = new QProcess(this);
    FProcess->setEnvironment(ChildEnvironment());
    // The output goes through pipes of our own, read at our pace (see TOutputReader).
    FProcess->setStandardOutputFile(QProcess::nullDevice());
    FProcess->setStandardErrorFile(QProcess::nullDevice());
    FProcess->setChildProcessModifier(
        [out = &FOutReader->Pipe(), err = &FErrReader->Pipe(), parent = QCoreApplication::applicationPid()] {
            out->BecomeStream(1);
            err->BecomeStream(2);
            Platform::TieChildToParent(parent);
        });
    FOutput->Reset();
    FError->Reset();
    FProcessEnded = false;
    FKilled = false;
    FExitCode = 0;
    FExitSignal = 0;

    connect(FProcess, &QProcess::finished, this, &TdmRSyncer::ProcessFinished);

    FProcess->start(program, Arguments(), QIODevice::ReadWrite);
    if (!FProcess->waitForStarted(-1)) {
        const QString reason = QFileInfo(program).isExecutable() ? FProcess->errorString()
                                                                 : QStringLiteral("nije izvršna datoteka");
        FProcess->disconnect(this);
        FProcess->deleteLater();
        FProcess = nullptr;
        throw Exception(ConsoleStrings::Format(ConsoleStrings::LoadStr(ConsoleStrings::sRsyncCannotStart),
                                               program, reason) +
                        QLatin1Char('\n') + ConsoleStrings::LoadStr(ConsoleStrings::sAdviceRsyncMissing));
    }
    FOutReader->Start();
    FErrReader->Start();
    SetRunning(true);
}

void TdmRSyncer::SetRunning(bool running) {
    if (running != FRunning)
        RunningRunners += running ? 1 : -1;
    FRunning = running;
}

void TdmRSyncer::KillProcess() {
    if (!FRunning || !FProcess || FProcessEnded)
        throw Exception(QStringLiteral("rsync is not running"));
    FKilled = true;
    // rsync receives in a second process of its own; it must not go on writing after the stop. rsync itself
    // is halted first, so that it does not report that process's end as an error before it dies too.
    Platform::FreezeChild(FProcess->processId());
    Platform::KillDescendants(FProcess->processId());
    FProcess->kill();
}

void TdmRSyncer::ScheduleDrain() {
    // A zero timer, not a posted call: it costs the event loop no wake-up of its own.
    if (!FDrainTimer.isActive())
        FDrainTimer.start(0);
}

void TdmRSyncer::ProcessFinished(int exitCode, QProcess::ExitStatus status) {
    FProcessEnded = true;
    if (FKilled) {
        FExitCode = 0;
    } else if (status == QProcess::CrashExit) {
        // A child killed from outside did not succeed; Qt gives the signal in place of the exit code.
        FExitSignal = exitCode;
        FExitCode =
            exitCode > 0 ? static_cast<std::uint32_t>(Platform::TerminationExitStatus(exitCode)) : 255;
    } else {
        FExitCode = static_cast<std::uint32_t>(exitCode);
    }
    // Everything the child wrote is in the pipes by now; the drain reads it in its slices.
    FOutReader->ChildEnded();
    FErrReader->ChildEnded();
    ScheduleDrain();
}

bool TdmRSyncer::DrainChannel(TOutputReader* reader, std::shared_ptr<TLineAssembler> assembler,
                              bool isError) {
    if (!reader->HasData())
        return true;
    // Kept by this call: a callback may free the runner and its readers while the chunk is being parsed.
    QByteArray keep;
    const QByteArrayView chunk = reader->Take(TLineAssembler::MaxChunk, keep);
    const std::shared_ptr<bool> alive = FAlive;
    // The callbacks too, copied once a chunk rather than once a line.
    const TClearScreenEvent clearScreen = FClearScreen;
    const TLineEvent writeLine = isError ? FWriteErrorLine : FWriteLine;
    bool stillAlive = true;
    // The assembler is kept by this call, so it may finish the chunk after a callback freed the runner.
    assembler->Feed(chunk, [&](QByteArrayView line, bool startsOnNewLine) {
        if (!stillAlive)
            return;
        Deliver(clearScreen, writeLine, line, startsOnNewLine);
        stillAlive = *alive;
    });
    return stillAlive;
}

void TdmRSyncer::Drain() {
    if (!FRunning || !FProcess || FDraining)
        return;
    FDraining = true;
    const std::shared_ptr<bool> alive = FAlive;
    // Chunk after chunk for a few milliseconds at most, shared with the other runners, so a flood of output
    // never holds the event loop for long, while ordinary output costs no extra wake-up per chunk.
    const qint64 sliceNs = DrainSliceMs * 1000000 / std::max(1, RunningRunners);
    QElapsedTimer slice;
    slice.start();
    bool more = false;
    int turns = 0; // a chunk takes a few microseconds: the clock is read every fourth one
    do {
        if (!DrainChannel(FOutReader, FOutput, false))
            return;
        if (!DrainChannel(FErrReader, FError, true))
            return;
        more = FOutReader->HasData() || FErrReader->HasData();
        if (!more) {
            // What waits in the pipes is read within the slice too, not at a wake-up of its own.
            const bool outCame = FOutReader->ReadMore();
            const bool errCame = FErrReader->ReadMore();
            more = outCame || errCame;
        }
    } while (more && (++turns % 4 != 0 || slice.nsecsElapsed() < sliceNs));
    FDraining = false;
    if (more) {
        ScheduleDrain();
        return;
    }
    if (!FProcessEnded)
        return;

    FDraining = true;
    FOutput->Finish([&](QByteArrayView t, bool n) { RSyncProcessRead(t, n); });
    if (!*alive)
        return;
    FError->Finish([&](QByteArrayView t, bool n) { RSyncProcessErrorRead(t, n); });
    if (!*alive)
        return;
    FDraining = false;
    SetRunning(false);
    FProcess->deleteLater();
    FProcess = nullptr;
    RSyncProcessTerminate(FExitCode);
}

// Each callback is invoked through a copy, so that it survives when it frees the runner.
template <class F, class... A> static void Invoke(const F& callback, A&&... args) {
    if (callback) {
        const F keep = callback;
        keep(std::forward<A>(args)...);
    }
}

void TdmRSyncer::Deliver(const TClearScreenEvent& clearScreen, const TLineEvent& writeLine,
                         QByteArrayView line, bool startsOnNewLine) {
    // A form feed alone clears the screen.
    if (line.size() == 1 && line[0] == '\f') {
        if (clearScreen)
            clearScreen();
    } else if (writeLine) {
        writeLine(line, startsOnNewLine);
    }
}

void TdmRSyncer::RSyncProcessRead(QByteArrayView line, bool startsOnNewLine) {
    Deliver(TClearScreenEvent(FClearScreen), TLineEvent(FWriteLine), line, startsOnNewLine);
}

void TdmRSyncer::RSyncProcessErrorRead(QByteArrayView line, bool startsOnNewLine) {
    Deliver(TClearScreenEvent(FClearScreen), TLineEvent(FWriteErrorLine), line, startsOnNewLine);
}

void TdmRSyncer::RSyncProcessTerminate(std::uint32_t exitCode) {
    Invoke(FTerminate, exitCode);
}
