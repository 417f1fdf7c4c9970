#pragma once

// The update console "Ažuriranje aplikacije": the window of one synchronisation. The decisions are the
// session's; this class only shows them.

#include "SyncSession.h"
#include "frmBaseForm.h"

#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <memory>

class QLabel;

// The console's bar. Until rsync gives a figure it is busy: the style's stripes move along it. Drawing them
// costs a path fill of every stripe each frame, so with many consoles open the frames are drawn once per
// look and kept for every bar, and one clock moves the stripes of all busy bars of the thread.
class TConsoleProgressBar : public QProgressBar {
    Q_OBJECT
public:
    // The stripes' picture repeats after BusySteps steps, one pixel each, BusyStepsPerSecond of them a
    // second: the pace of the style's own busy bar.
    static constexpr int BusySteps = 22;
    static constexpr int BusyStepsPerSecond = 60;

    explicit TConsoleProgressBar(QWidget* parent = nullptr);
    ~TConsoleProgressBar() override;

    // Busy: no figure, moving stripes. Otherwise a bar of 0 to 100.
    void SetBusy(bool busy);
    bool IsBusy() const { return minimum() == 0 && maximum() == 0; }
    // Where the stripes stand, 0 to BusySteps - 1.
    int BusyStep() const { return FBusyStep; }
    void SetBusyStep(int step);
    // The whole bar, busy, with its stripes at step, as it looks now; shared by the bars of the same look.
    QPixmap BusyFrame(int step) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The stripes drawn here are those of the Fusion style's horizontal bar; any other look draws its own.
    bool DrawsBusyFrames() const;

    int FBusyStep = 0;
};

class TfmConsole : public TfmBaseForm, private TSyncView {
    Q_OBJECT
public:
    explicit TfmConsole(QWidget* parent = nullptr);
    ~TfmConsole() override;

    TSyncSession& Session() { return *FSession; }

    const QString& ApplicationDirectory() const { return FSession->ApplicationDirectory(); }
    void SetApplicationDirectory(const QString& value) { FSession->SetApplicationDirectory(value); }
    const QString& BaseSource() const { return FSession->BaseSource(); }
    void SetBaseSource(const QString& value) { FSession->SetBaseSource(value); }
    const QString& Destination() const { return FSession->Destination(); }
    void SetDestination(const QString& value) { FSession->SetDestination(value); }
    bool IcaclsPermissions() const { return FSession->IcaclsPermissions(); }
    void SetIcaclsPermissions(bool value) { FSession->SetIcaclsPermissions(value); }
    // Invoked once after the console has closed and been freed; not when Run failed.
    const TSyncSession::TNotifyEvent& MyOnClose() const { return FSession->MyOnClose(); }
    void SetMyOnClose(TSyncSession::TNotifyEvent value) { FSession->SetMyOnClose(std::move(value)); }
    QStringList& Rsync_environment() { return FSession->Rsync_environment(); }
    const QString& Rsync_exe() const { return FSession->Rsync_exe(); }
    void SetRsync_exe(const QString& value) { FSession->SetRsync_exe(value); }
    const QString& Rsync_parameters() const { return FSession->Rsync_parameters(); }
    void SetRsync_parameters(const QString& value) { FSession->SetRsync_parameters(value); }

    // Shows the window and starts rsync; returns at once. When it throws, the caller frees the console.
    void Run();

    TConsoleProgressBar* Progress() const { return FProgress; }
    QLabel* lbLabela() const { return FLabel; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void ShowConsole() override;
    void SetProgressMarquee(bool running) override;
    void SetProgress(int position, const QString& text) override;
    void SetLabel(const QString& text) override;
    void SetBusyCursor(bool busy) override;
    bool ConfirmStop(const QString& question) override;
    void ShowFailureReport(const QString& text) override;
    void CloseConsole() override;
    void CloseStopQuestion() override;

    std::unique_ptr<TSyncSession> FSession;
    QPointer<QMessageBox> FStopQuestion; // while it is on screen
    TConsoleProgressBar* FProgress = nullptr;
    QLabel* FLabel = nullptr;
    bool FClosed = false;
};
