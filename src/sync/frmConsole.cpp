#include "frmConsole.h"

#include "ConsoleStrings.h"
#include "frmMessage.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QVBoxLayout>

TfmConsole::TfmConsole(QWidget* parent)
    : TfmBaseForm(parent), FSession(new TSyncSession(static_cast<TSyncView&>(*this))) {
    setObjectName(QStringLiteral("fmConsole"));
    setWindowTitle(ConsoleStrings::Caption());
    setModal(false);

    FProgress = new QProgressBar(this);
    FProgress->setObjectName(QStringLiteral("Progress"));
    FProgress->setAccessibleName(QStringLiteral("Progress"));
    FProgress->setFixedWidth(512);
    FProgress->setRange(0, 100);
    FProgress->setValue(0);
    FProgress->setTextVisible(true);
    FProgress->setAlignment(Qt::AlignCenter);
    BaseLayoutGroup_Root()->addWidget(FProgress);

    FLabel = new QLabel(this);
    FLabel->setObjectName(QStringLiteral("lbLabela"));
    FLabel->setAccessibleName(QStringLiteral("Opis"));
    FLabel->setAttribute(Qt::WA_TranslucentBackground);
    FLabel->setTextFormat(Qt::PlainText);
    FLabel->setFixedWidth(512);
    BaseLayoutGroup_Root()->addWidget(FLabel);
}

TfmConsole::~TfmConsole() = default;

void TfmConsole::Run() {
    FSession->Run();
}

void TfmConsole::closeEvent(QCloseEvent* event) {
    if (FClosed || !FSession->CloseQuery()) {
        event->ignore();
        return;
    }
    FClosed = true;
    event->accept();
    // The base frees the window once it is closed; the caller hears of it only after that. A widget announces
    // its destruction half way through it, hence the queued call.
    if (const TSyncSession::TNotifyEvent onClose = FSession->MyOnClose())
        connect(this, &QObject::destroyed, qApp, onClose, Qt::QueuedConnection);
    TfmBaseForm::closeEvent(event);
}

void TfmConsole::reject() {
    // Escape asks the close question like any other close; once closing, the dialog's own reject hides it.
    if (FClosed)
        TfmBaseForm::reject();
    else
        close();
}

void TfmConsole::ShowConsole() {
    show();
}

void TfmConsole::SetProgressMarquee(bool running) {
    if (running)
        FProgress->setRange(0, 0);
    else
        FProgress->setRange(0, 100);
}

void TfmConsole::SetProgress(int position, const QString& text) {
    FProgress->setValue(position);
    FProgress->setFormat(text);
}

void TfmConsole::SetLabel(const QString& text) {
    FLabel->setText(text);
    FLabel->setToolTip(FLabel->text());
}

void TfmConsole::SetBusyCursor(bool busy) {
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

bool TfmConsole::ConfirmStop(const QString& question) {
    QMessageBox box(QMessageBox::Question, windowTitle(), question, QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::No);
    FStopQuestion = &box;
    const int answer = box.exec();
    FStopQuestion = nullptr;
    return answer == QMessageBox::Yes;
}

void TfmConsole::CloseStopQuestion() {
    if (FStopQuestion)
        FStopQuestion->done(QMessageBox::No);
}

void TfmConsole::ShowFailureReport(const QString& text) {
    ShowMessageDialog(text);
}

void TfmConsole::CloseConsole() {
    close();
}
