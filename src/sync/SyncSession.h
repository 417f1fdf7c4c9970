#pragma once

// One synchronisation as the update console carries it out: permission resets, the rsync run, progress,
// transcripts, decoded failures, the failure report and the close question. The window is only its view.

#include "Transcript.h"
#include "dmuRSyncer.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

enum class TSyncPhase { spReady, spConnectingStandard, spSyncingStandard };

// What the session needs from its window.
class TSyncView {
public:
    virtual ~TSyncView() = default;
    virtual void ShowConsole() = 0;
    virtual void SetProgressMarquee(bool running) = 0;
    virtual void SetProgress(int position, const QString& text) = 0;
    // The label's text; its hint repeats it.
    virtual void SetLabel(const QString& text) = 0;
    virtual void SetBusyCursor(bool busy) = 0;
    virtual bool ConfirmStop(const QString& question) = 0;
    // Modal: returns when the user has dismissed it.
    virtual void ShowFailureReport(const QString& text) = 0;
    // Closes the window; the session has allowed it (CloseQuery gives true from now on).
    virtual void CloseConsole() = 0;
    // The stop question is on screen but there is nothing left to stop: it closes without an answer, and
    // ConfirmStop returns.
    virtual void CloseStopQuestion() {}
    // The run waits for a busy server and tries again in the given seconds; text says so in words. Called
    // whenever the figure changes.
    virtual void ShowRetryWait(int seconds, const QString& text) {
        (void)seconds;
        SetLabel(text);
    }
};

// How a synchronisation waits for a server that is busy (it has all the connections it takes): ever longer
// waits, each with random jitter, so that a crowd of clients turned away together comes back spread out.
struct TRetryPolicy {
    int FirstDelayMs = 1000; // the first wait lies between this and twice this
    int MaxDelayMs = 30000;  // no wait is longer
    int LimitMs = 300000;    // no retry starts later than this after the first attempt; 0: none at all
    // The wait before retry number retry (1 for the first), with random in [0, 1) as its jitter.
    int DelayMs(int retry, double random) const;
};

struct TErrorPattern {
    QRegularExpression Pattern;
    int Id;
    int AdviceId;
    QString Template;
};

class TSyncSession {
public:
    using TNotifyEvent = std::function<void()>;
    using TPermissionReset = std::function<void(const QString& directory)>;

    // view is not owned and must outlive the session.
    explicit TSyncSession(TSyncView& view);
    ~TSyncSession();
    TSyncSession(const TSyncSession&) = delete;
    TSyncSession& operator=(const TSyncSession&) = delete;

    const QString& ApplicationDirectory() const { return FApplicationDirectory; }
    void SetApplicationDirectory(const QString& value) { FApplicationDirectory = value; }
    const QString& BaseSource() const { return FBaseSource; }
    void SetBaseSource(const QString& value) { FBaseSource = value; }
    const QString& Destination() const { return FDestination; }
    void SetDestination(const QString& value) { FDestination = value; }
    bool IcaclsPermissions() const { return FIcaclsPermissions; }
    void SetIcaclsPermissions(bool value) { FIcaclsPermissions = value; }
    const TNotifyEvent& MyOnClose() const { return FMyOnClose; }
    void SetMyOnClose(TNotifyEvent value) { FMyOnClose = std::move(value); }
    QStringList& Rsync_environment() { return FRsync_environment; }
    void SetRsync_environment(const QStringList& value) { FRsync_environment = value; }
    const QString& Rsync_exe() const { return FRsync_exe; }
    void SetRsync_exe(const QString& value) { FRsync_exe = value; }
    const QString& Rsync_parameters() const { return FRsync_parameters; }
    void SetRsync_parameters(const QString& value) { FRsync_parameters = value; }
    // Where the marks of transfers that did not end cleanly are kept: a folder of the user's, out of
    // rsync's reach. Empty: nowhere, and every run goes as if it could not write its mark.
    const QString& MarkFolder() const { return FMarkFolder; }
    void SetMarkFolder(const QString& value) { FMarkFolder = value; }

    const TRetryPolicy& RetryPolicy() const { return FRetryPolicy; }
    void SetRetryPolicy(const TRetryPolicy& value) { FRetryPolicy = value; }

    // Replaces the in-process permission reset (tests record the calls instead).
    void SetPermissionReset(TPermissionReset reset) { FPermissionReset = std::move(reset); }

    // Resets permissions, shows the view and starts rsync; returns at once. Errors of the start reach the
    // caller; then no callback fires and MyOnClose is not due. A remote folder that begins with "-" is
    // refused before anything happens.
    void Run();
    // The close question: true when the window may close now.
    bool CloseQuery();
    // Stops rsync as a Yes to the close question does, without asking: the run ends through the normal
    // path and the destination stays marked incomplete. Before rsync has started, it is stopped as soon as
    // it starts; after the run, nothing happens.
    void Stop();
    // The program is ending: rsync is stopped as the stop question stops it (the destination stays marked
    // incomplete) and the close callback is dropped, so that nothing waiting for this update starts.
    void Abandon();

    TSyncPhase Phase() const { return FPhase; }
    int TransferredFiles() const { return FTransferredFiles; }
    const TTranscript& ConsoleOutput() const { return FConsoleOutput; }
    const TTranscript& ErrorOutput() const { return FErrorOutput; }
    bool GotErrors() const { return FGotErrors; }
    const QString& KnownError() const { return FKnownError; }
    // What the user can do about the failure, one line; empty unless the failure was decoded.
    QString Advice() const;
    // How many times rsync was started: more than once when a busy server turned it away.
    int Attempts() const { return FAttempts; }
    // True while the run waits to try a busy server again.
    bool WaitingToRetry() const { return FWaiting; }
    // True when rsync's statistics told how many files it transferred (TransferredFiles).
    bool TransferredFilesKnown() const { return FTransferredFilesKnown; }
    int ProgressPosition() const { return FProgressPosition; }
    QString ProgressText() const;
    bool ProgressMarquee() const { return FProgressMarquee; }
    std::optional<std::uint32_t> ExitCode() const { return FExitCode; }
    // The signal that ended rsync, 0 when it exited by itself or was stopped.
    int ExitSignal() const { return FExitSignal; }
    bool Stopped() const { return FStopped; }
    bool Finished() const { return FFinished; }
    // Something came on standard error, or rsync ended with a non-zero exit code without being stopped:
    // the failure report is due.
    bool Failed() const;
    // True when the run began on a destination marked incomplete, or its own mark could not be written.
    bool Repairing() const { return FRepairing; }
    // True when the run could not write its mark (see EffectiveParameters).
    bool MarkUnavailable() const { return FMarkUnavailable; }
    QString ComposeSource() const;
    // What a mark holds, for whoever looks at it: the source and the destination. Only its existence counts.
    static QByteArray MarkText(const QString& source, const QString& destination);
    // The mark of this source and destination: a file in MarkFolder named by their hash; from Run on, the
    // one of the run. Empty without a mark folder.
    QString MarkFile() const;
    // The parameters rsync gets. A repairing run goes without --update, so that a truncated file newer than
    // the server's is transferred again; unless the parameters keep permissions, it also sets every file's
    // mode to the one a fresh transfer gives (the source's, less the umask), since rsync would otherwise
    // keep the 0600 of its unfinished file. A run that could not write its mark also goes without
    // --inplace: rsync then writes each file beside it and renames it when complete, so a cut leaves no
    // truncated file that no mark records.
    QString EffectiveParameters() const;
    // A failure report of more error lines than ReportWholeLines shows the first and the last
    // ReportEndLines of them, with a line between that says how many it left out.
    static constexpr qsizetype ReportWholeLines = 1000;
    static constexpr qsizetype ReportEndLines = 200;
    QString FailureReport() const;
    TdmRSyncer& Runner() { return *FdmRSyncer; }

    // Deliveries from the runner.
    void HandleOutputLine(QByteArrayView line, bool startsOnNewLine);
    void HandleErrorLine(QByteArrayView line, bool startsOnNewLine);
    void ClearConsoleOutput();
    void RsyncTerminated(std::uint32_t exitCode);

    // Progress and label reach the view at most every ViewInterval, so a flood of output costs the window
    // a few repaints a second; this hands over what is pending now.
    static constexpr int ViewInterval = 40; // ms
    void FlushView();

    // The decoder's message for one standard-error text, empty when no pattern matches.
    QString DecodeError(const QString& text) const;
    struct TDecoded {
        int Id = 0; // the message's string-table id, 0 when no pattern matched
        int AdviceId = 0;
        QString Message;
    };
    TDecoded Decode(const QString& text) const;

    // The text with every "--update" word (and the u of short-option clusters) left out.
    static QString WithoutUpdateOption(const QString& parameters);
    // True when rsync keeps the source's permissions with these parameters (-p, -a, --perms, --archive,
    // unless a later --no-perms takes it back).
    static bool PreservesPermissions(const QString& parameters);
    // The --chmod rule that clears the bits the mask clears ("g-w,o-w" for 022); empty for 0.
    static QString MaskRule(unsigned mask);
    // Full path of the destination folder, without a trailing separator.
    QString DestinationDirectory() const;

private:
    void ParseProgress(QByteArrayView line);
    void SetProgress(int value);
    // Marks a figure pending (FProgressPending, FLabelPending) and makes sure the flush is due; only
    // FlushView clears them, after it has stopped the timer.
    void ScheduleView(bool& pending);
    // Puts the line in the transcript; a line with text becomes the pending label.
    void Record(TTranscript& transcript, QByteArrayView line, bool startsOnNewLine, bool hasText);
    // Gives the pending label its own copy of the bytes, before the transcript it points into changes them.
    void OwnLabel();
    void FinishSync();
    void ResetPermissions();
    void StopRsync();
    // Starts the runner; counts the attempt.
    void StartAttempt();
    // After an attempt the busy server turned away: waits and tries again. False when the time for
    // retries is used up.
    bool ScheduleRetry();
    void Retry();
    void ShowRetryCountdown();
    // A stop while the run waits for its next attempt.
    void StopWaiting();
    void FinishLater();
    // The run's mark, before rsync starts; see Repairing and MarkUnavailable.
    void MarkIncomplete();
    bool WriteMark() const;
    void RemoveMark() const;
    // Runs of the same source and destination at the same time overlap: no clean end of either may clear
    // the mark, since the other one may have written into the files behind it.
    void EnterActiveRuns();
    void LeaveActiveRuns();
    bool ExitFailed() const;

    std::unique_ptr<TdmRSyncer> FdmRSyncer;
    TSyncView& FView;
    mutable std::vector<TErrorPattern> FErrorDecoder; // compiled when the first error line comes
    TSyncPhase FPhase = TSyncPhase::spReady;
    int FTransferredFiles = 0;
    TTranscript FConsoleOutput;
    // Its first lines stay for the failure report.
    TTranscript FErrorOutput{TTranscript::DefaultLimit, ReportEndLines};
    bool FGotErrors = false;
    QString FKnownError;
    int FKnownErrorId = 0;
    int FKnownAdviceId = 0;
    bool FTransferredFilesKnown = false;
    TRetryPolicy FRetryPolicy;
    int FAttempts = 0;
    QElapsedTimer FFirstStart;
    qint64 FRetryDue = 0; // when the next attempt starts, on FFirstStart's clock
    int FShownWait = -1;  // the seconds the view shows while waiting
    QTimer FRetryTimer;
    QTimer FCountdownTimer;
    bool FWaiting = false;
    bool FStoppedWaiting = false;
    QStringList FRsync_environment;
    QString FDestination;
    QString FRsync_exe;
    QString FRsync_parameters;
    QString FBaseSource;
    QString FApplicationDirectory;
    QString FMarkFolder;
    bool FIcaclsPermissions = false;
    TNotifyEvent FMyOnClose;
    TPermissionReset FPermissionReset;

    int FProgressPosition = 0;
    QString FConnectingText;           // the bar's text until the first progress figure
    std::optional<int> FProgressValue; // the last figure read, as rsync wrote it
    QByteArrayView FLabel;             // the last line with text: in a transcript, or in FLabelCopy
    QByteArray FLabelCopy;
    bool FLabelPending = false;
    bool FProgressPending = false;
    QTimer FViewTimer;
    bool FProgressMarquee = false;
    std::optional<std::uint32_t> FExitCode;
    int FExitSignal = 0;
    bool FStopped = false;
    bool FStopPending = false; // Stop came before rsync started
    bool FRepairing = false;
    bool FMarkUnavailable = false;
    bool FMarkCreated = false; // the mark did not exist before this run
    QString FRunMark;          // the run's mark file, empty when it has none
    QString FRunDestination;   // the destination folder as the run began
    QString FActiveKey;        // the mark file while this run counts among the active ones
    bool FOverlapped = false;
    bool FBusy = false;   // inside Run or the termination handling
    bool FAsking = false; // the close question is on screen
    bool FTerminatedWhileAsking = false;
    bool FClosing = false; // the session itself closes the window
    bool FFinished = false;
};
