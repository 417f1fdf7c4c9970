/*
 * Builds the program icon from five bundled sizes, and an about dialog that moves the inherited
 * message box beside that icon while keeping the inherited button below.
 */
#include "frmAboutBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

// Resources of a static library have to be registered by hand, outside any namespace.
static void InitWidgetResources() {
    // Must run before any resource path is read; ProgramIcon calls it on each use.
    Q_INIT_RESOURCE(orvelan_widgets);
}

QIcon ProgramIcon() {
    InitWidgetResources();
    QIcon icon;
    for (int size : {32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/orvelan/orvelan-%1.png").arg(size), QSize(size, size));
    return icon;
}

TfmAboutBox::TfmAboutBox(QWidget* parent) : TfmMessage(parent) {
    setWindowTitle(QStringLiteral("O Orvelanu"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowIcon(ProgramIcon());

    FProgramIcon = new QLabel(this);
    FProgramIcon->setObjectName(QStringLiteral("imProgramIcon"));
    FProgramIcon->setFixedSize(36, 36);
    // Rendered at the window's device pixel ratio, so the 36-pixel icon stays sharp on scaled
    // screens.
    FProgramIcon->setPixmap(ProgramIcon().pixmap(QSize(36, 36), devicePixelRatioF()));
    FProgramIcon->setScaledContents(true);
    FProgramIcon->setFocusPolicy(Qt::NoFocus);

    // lcgAbout: the icon left of the message, above the inherited button.
    auto* about = new QHBoxLayout();
    about->setObjectName(QStringLiteral("lcgAbout"));
    about->setSpacing(12);
    // The message box leaves the root group for the row, and the row goes in at index 0, ahead of
    // the button.
    BaseLayoutGroup_Root()->removeWidget(edMessage());
    about->addWidget(FProgramIcon, 0, Qt::AlignTop);
    about->addWidget(edMessage(), 1);
    BaseLayoutGroup_Root()->insertLayout(0, about, 1);

    // Set again here: during TfmMessage's constructor the virtual call reached TfmMessage's own
    // MessageMinimumSize, giving 529 by 75 instead of 330 by 90.
    edMessage()->setMinimumSize(MessageMinimumSize());
    edMessage()->setFrameShape(QFrame::NoFrame);
    edMessage()->viewport()->setAutoFillBackground(false);
    SetMessageText(QStringLiteral("Orvelan " ORVELAN_VERSION "\n\nProizvođač: Kalmo"));
}

QSize TfmAboutBox::MessageMinimumSize() const {
    return {330, 90};
}
