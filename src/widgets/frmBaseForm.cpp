#include "frmBaseForm.h"

#include "Skins.h"

#include <QGuiApplication>
#include <QLayout>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// The thin strip on top of every dialog, painted in the colour of the skin in effect.
class TBaseRibbonStrip : public QWidget {
public:
    explicit TBaseRibbonStrip(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("BaseRibbon"));
        setFixedHeight(TfmBaseForm::StripHeight);
        setFocusPolicy(Qt::NoFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Skins::StripColour(Skins::Current()));
    }
};

} // namespace

TfmBaseForm::TfmBaseForm(QWidget* parent) : QDialog(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    FRibbon = new TBaseRibbonStrip(this);
    outer->addWidget(FRibbon);

    FBaseLayout = new QWidget(this);
    FBaseLayout->setObjectName(QStringLiteral("BaseLayout"));
    outer->addWidget(FBaseLayout, 1);

    FRoot = new QVBoxLayout(FBaseLayout);
    FRoot->setObjectName(QStringLiteral("BaseLayoutGroup_Root"));
    FRoot->setContentsMargins(12, 12, 12, 12);
    FRoot->setSpacing(8);
}

void TfmBaseForm::FormShow() {
    FitToContent();
}

void TfmBaseForm::FitToContent() {
    // A size a descendant has just set is measured now, from the inner group out, not when the layout
    // requests it posted arrive after the window has been placed.
    FRoot->invalidate();
    FBaseLayout->updateGeometry();
    if (layout()) {
        layout()->invalidate();
        layout()->activate();
    }
    resize(sizeHint().expandedTo(minimumSizeHint()));
}

void TfmBaseForm::showEvent(QShowEvent* event) {
    if (event->spontaneous()) {
        QDialog::showEvent(event);
        return;
    }
    FormShow();
    // What a descendant filled in after the base step may need more room.
    FitToContent();
    // QDialog places a window no caller placed over the active window, guessing the size of a frame it does
    // not know yet; such a window goes to the middle of its screen instead, with the size it has now.
    const bool placedByCaller = testAttribute(Qt::WA_Moved);
    QDialog::showEvent(event);
    if (!placedByCaller)
        CentreOnScreen();
}

void TfmBaseForm::CentreOnScreen() {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
    setAttribute(Qt::WA_Moved, false); // not a place a caller chose
}
