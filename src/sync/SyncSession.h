#pragma once

// One synchronisation as the update console carries it out: permission resets, the rsync run, progress,
// transcripts, decoded failures, the failure report and the close question. The window is only its view.

#include "Transcript.h"
#include "dmuRSyncer.h"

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
};

struct TErrorPattern {
    QRegularExpression Pattern;
    int Id;
    QString Template;
};

class TSyncSession {
public:
    using TNotifyEvent = std::function<void()>;
    using TPermissionReset = std::function<void(const QString& directory)>;

    // Name of the file that marks a destination whose last transfer did not end cleanly.
    static const QString IncompleteMarkerName;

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

    // Replaces the in-process permission reset (tests record the calls instead).
    void SetPermissionReset(TPermissionReset reset) { FPermissionReset = std::move(reset); }

    // Resets permissions, shows the view and starts rsync; returns at once. Errors of the start reach the
    // caller; then no callback fires and MyOnClose is not due.
    void Run();
    // The close question: true when the window may close now.
    bool CloseQuery();
    // The program is ending: rsync is stopped as the stop question stops it (the destination stays marked
    // incomplete) and the close callback is dropped, so that nothing waiting for this update starts.
    void Abandon();

    TSyncPhase Phase() const { return FPhase; }
    int TransferredFiles() const { return FTransferredFiles; }
    const TTranscript& ConsoleOutput() const { return FConsoleOutput; }
    const TTranscript& ErrorOutput() const { return FErrorOutput; }
    bool GotErrors() const { return FGotErrors; }
    const QString& KnownError() const { return FKnownError; }
    int ProgressPosition() const { return FProgressPosition; }
    QString ProgressText() const;
    bool ProgressMarquee() const { return FProgressMarquee; }
    std::optional<std::uint32_t> ExitCode() const { return FExitCode; }
    bool Stopped() const { return FStopped; }
    bool Finished() const { return FFinished; }
    // True when the run began on a destination marked incomplete, so it ran without --update.
    bool Repairing() const { return FRepairing; }
    QString ComposeSource() const;
    // The parameters rsync gets: Rsync_parameters, without --update when repairing.
    QString EffectiveParameters() const;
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

    // The text with every "--update" word (and the u of short-option clusters) left out.
    static QString WithoutUpdateOption(const QString& parameters);
    // Full path of the destination folder, without a trailing separator.
    QString DestinationDirectory() const;

private:
    void ParseProgress(QByteArrayView line);
    void SetProgress(int value);
    void ScheduleView();
    // Puts the line in the transcript; a line with text becomes the pending label.
    void Record(TTranscript& transcript, QByteArrayView line, bool startsOnNewLine, bool hasText);
    // Gives the pending label its own copy of the bytes, before the transcript it points into changes them.
    void OwnLabel();
    void FinishSync();
    void ResetPermissions();
    void StopRsync();
    bool MarkIncomplete();
    void ClearIncompleteMark();

    std::unique_ptr<TdmRSyncer> FdmRSyncer;
    TSyncView& FView;
    mutable std::vector<TErrorPattern> FErrorDecoder; // compiled when the first error line comes
    TSyncPhase FPhase = TSyncPhase::spReady;
    int FTransferredFiles = 0;
    TTranscript FConsoleOutput;
    TTranscript FErrorOutput;
    bool FGotErrors = false;
    QString FKnownError;
    QStringList FRsync_environment;
    QString FDestination;
    QString FRsync_exe;
    QString FRsync_parameters;
    QString FBaseSource;
    QString FApplicationDirectory;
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
    bool FStopped = false;
    bool FRepairing = false;
    bool FBusy = false;   // inside Run or the termination handling
    bool FAsking = false; // the close question is on screen
    bool FTerminatedWhileAsking = false;
    bool FClosing = false; // the session itself closes the window
    bool FFinished = false;
};
