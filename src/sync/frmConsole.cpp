#include "frmConsole.h"

#include "ConsoleStrings.h"
#include "frmMessage.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

namespace {

// Moves the stripes of every busy bar from one timer, so that sixteen consoles cost one wake-up a frame,
// and runs only while a busy bar is on screen.
class TBusyClock : public QObject {
public:
    static TBusyClock& Instance() {
        QPointer<TBusyClock>& clock = Slot();
        if (!clock)
            clock = new TBusyClock(QCoreApplication::instance());
        return *clock;
    }
    static void Leave(TConsoleProgressBar* bar) {
        if (TBusyClock* clock = Slot())
            std::erase(clock->FBars, bar);
    }

    void Join(TConsoleProgressBar* bar) { FBars.push_back(bar); }
    // A bar has become busy, or shown while busy.
    void Wake() {
        if (!FTimer.isActive())
            FTimer.start();
    }

private:
    explicit TBusyClock(QObject* owner) : QObject(owner) {
        FTimer.setInterval(1000 / TConsoleProgressBar::BusyStepsPerSecond);
        connect(&FTimer, &QTimer::timeout, this, &TBusyClock::Tick);
        FSince.start();
    }
    // Owned by the application, so that it goes with it.
    static QPointer<TBusyClock>& Slot() {
        static QPointer<TBusyClock> clock;
        return clock;
    }

    void Tick() {
        const int step = static_cast<int>(FSince.elapsed() * TConsoleProgressBar::BusyStepsPerSecond / 1000 %
                                          TConsoleProgressBar::BusySteps);
        bool moving = false;
        for (TConsoleProgressBar* bar : FBars) {
            if (bar->IsBusy() && bar->isVisible()) {
                // A minimized window is not painted, but its bar moves on once it is back.
                moving = true;
                if (!bar->window()->isMinimized())
                    bar->SetBusyStep(step);
            }
        }
        if (!moving)
            FTimer.stop();
    }

    QTimer FTimer;
    QElapsedTimer FSince;
    std::vector<TConsoleProgressBar*> FBars; // not owned; each leaves when it is freed
};

} // namespace

TConsoleProgressBar::TConsoleProgressBar(QWidget* parent) : QProgressBar(parent) {
    TBusyClock::Instance().Join(this);
}

TConsoleProgressBar::~TConsoleProgressBar() {
    TBusyClock::Leave(this);
}

void TConsoleProgressBar::SetBusy(bool busy) {
    setRange(0, busy ? 0 : 100);
    if (busy)
        TBusyClock::Instance().Wake();
}

void TConsoleProgressBar::SetBusyStep(int step) {
    if (step == FBusyStep)
        return;
    FBusyStep = step;
    if (IsBusy())
        update();
}

void TConsoleProgressBar::showEvent(QShowEvent* event) {
    QProgressBar::showEvent(event);
    if (IsBusy())
        TBusyClock::Instance().Wake();
}

bool TConsoleProgressBar::DrawsBusyFrames() const {
    return orientation() == Qt::Horizontal &&
           style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0;
}

void TConsoleProgressBar::paintEvent(QPaintEvent* event) {
    if (!IsBusy() || !DrawsBusyFrames()) {
        QProgressBar::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, BusyFrame(FBusyStep));
}

QPixmap TConsoleProgressBar::BusyFrame(int step) const {
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    // A picture for the cache: the style must not start an animation of its own for this bar.
    option.styleObject = nullptr;
    const qreal ratio = devicePixelRatioF();
    const QString key = QStringLiteral("orvelan-busy-bar %1 %2x%3@%4 %5/%6 %7 %8 %9")
                            .arg(QString::number(step), QString::number(width()), QString::number(height()),
                                 QString::number(ratio), QString::number(option.palette.cacheKey()),
                                 QString::number(option.palette.currentColorGroup()),
                                 QString::number(static_cast<int>(option.state)),
                                 QString::number(option.direction * 2 + option.textVisible), font().key()) +
                        QLatin1Char(' ') + QString::number(static_cast<int>(option.textAlignment)) +
                        QLatin1Char(' ') + option.text;
    QPixmap frame;
    if (QPixmapCache::find(key, &frame))
        return frame;

    frame = QPixmap(size() * ratio);
    frame.setDevicePixelRatio(ratio);
    frame.fill(Qt::transparent);
    QPainter painter(&frame);
    const QStyle* look = style();
    QStyleOptionProgressBar part = option;
    part.rect = look->subElementRect(QStyle::SE_ProgressBarGroove, &option, this);
    look->drawControl(QStyle::CE_ProgressBarGroove, &part, &painter, this);

    // The style's full bar is the busy one without its stripes; they go over it.
    const QRect contents = look->subElementRect(QStyle::SE_ProgressBarContents, &option, this);
    part.rect = contents;
    part.minimum = 0;
    part.maximum = 1;
    part.progress = 1;
    look->drawControl(QStyle::CE_ProgressBarContents, &part, &painter, this);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(0.5, 0.5);
    // Wide lines of a lighter, half-transparent highlight, leaning forward, inside the bar's outline.
    const QRect filled = contents.adjusted(0, 0, -1, -1);
    QColor stripe = option.palette.color(QPalette::Highlight).lighter(120);
    stripe.setAlpha(120);
    painter.setPen(QPen(stripe, 9.0));
    painter.setClipRect(filled.adjusted(1, 1, -1, -1));
    for (int x = filled.left() - contents.height(); x < contents.right(); x += BusySteps)
        painter.drawLine(x + step, filled.bottom() + 1, x + contents.height() + step, filled.top() - 2);
    painter.restore();

    if (option.textVisible) {
        part = option;
        part.rect = look->subElementRect(QStyle::SE_ProgressBarLabel, &option, this);
        look->drawControl(QStyle::CE_ProgressBarLabel, &part, &painter, this);
    }
    painter.end();
    QPixmapCache::insert(key, frame);
    return frame;
}

TfmConsole::TfmConsole(QWidget* parent)
    : TfmBaseForm(parent), FSession(new TSyncSession(static_cast<TSyncView&>(*this))) {
    setObjectName(QStringLiteral("fmConsole"));
    setWindowTitle(ConsoleStrings::Caption());
    setModal(false);

    FProgress = new TConsoleProgressBar(this);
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
    FProgress->SetBusy(running);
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
