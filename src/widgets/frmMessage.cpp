#include "frmMessage.h"

#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>

namespace {

int TextHeight(const QString& text, const QFont& font, int width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    qreal height = 0;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            height += line.height();
        }
        layout.endLayout();
    }
    return qCeil(height);
}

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
    // Room for a vertical scroll bar too: the box may show one while it is still small, and a line it
    // wraps then would stay wrapped.
    const int frame = 2 * FMessage->frameWidth() +
                      2 * static_cast<int>(FMessage->document()->documentMargin()) + 4 +
                      FMessage->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, FMessage);
    const int width = std::clamp(widest + frame, MessageMinimumSize().width(), 900);
    // Laid out as the box lays it out: wrapped at the width it gets, each line as high as its letters need
    // (a letter from a fallback font can make a line taller than the font's own line spacing).
    const int height =
        std::clamp(TextHeight(FMessage->toPlainText(), FMessage->font(), std::max(1, width - frame)) + frame,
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
