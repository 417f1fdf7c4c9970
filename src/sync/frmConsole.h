#pragma once

// The update console "Ažuriranje aplikacije": the window of one synchronisation. The decisions are the
// session's; this class only shows them.

#include "SyncSession.h"
#include "frmBaseForm.h"

#include <QMessageBox>
#include <QPointer>
#include <memory>

class QLabel;
class QProgressBar;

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

    QProgressBar* Progress() const { return FProgress; }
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
    QProgressBar* FProgress = nullptr;
    QLabel* FLabel = nullptr;
    bool FClosed = false;
};
