#include "frmMessage.h"

#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Asks for no more room than its minimum, so the window sizes to the text rather than to a stock editor size.
class TMessageBox : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    QSize sizeHint() const override { return minimumSize(); }
};

} // namespace

TfmMessage::TfmMessage(QWidget* parent) : TfmBaseForm(parent) {
    setWindowTitle(QStringLiteral("Poruka"));

    FMessage = new TMessageBox(this);
    FMessage->setObjectName(QStringLiteral("edMessage"));
    FMessage->setReadOnly(true);
    FMessage->setMinimumSize(MessageMinimumSize());
    BaseLayoutGroup_Root()->addWidget(FMessage, 1);

    FOK = new QPushButton(QStringLiteral("Zatvori"), this);
    FOK->setObjectName(QStringLiteral("btOK"));
    FOK->setFixedWidth(210);
    FOK->setMinimumHeight(28);
    FOK->setDefault(true);
    connect(FOK, &QPushButton::clicked, this, &QDialog::accept);
    BaseLayoutGroup_Root()->addWidget(FOK, 0, Qt::AlignHCenter);
}

QString TfmMessage::NormalisedLineBreaks(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

void TfmMessage::SetMessageText(const QString& text) {
    FMessage->setPlainText(NormalisedLineBreaks(text));
}

QSize TfmMessage::MessageMinimumSize() const {
    return {529, 75};
}

void TfmMessage::FormShow() {
    TfmBaseForm::FormShow();
    // Grow the box with the text, within the screen's reach; longer text wraps or scrolls.
    const QFontMetrics metrics(FMessage->font());
    const QStringList lines = FMessage->toPlainText().split(QLatin1Char('\n'));
    int widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const int frame =
        2 * FMessage->frameWidth() + 2 * static_cast<int>(FMessage->document()->documentMargin()) + 4;
    const int width = std::clamp(widest + frame, MessageMinimumSize().width(), 900);
    const int height = std::clamp(static_cast<int>(lines.size()) * metrics.lineSpacing() + frame,
                                  MessageMinimumSize().height(), 400);
    FMessage->setMinimumSize(width, height);
}

void ShowMessageDialog(const QString& text) {
    QPointer<TfmMessage> form = new TfmMessage();
    // exec() frees a window that deletes itself on close; this covers the paths where it did not get that
    // far.
    struct TFree {
        QPointer<TfmMessage>& Form;
        ~TFree() { delete Form.data(); }
    } free{form};
    form->SetMessageText(text);
    form->exec();
}
