/*
 * Builds the ribbon's widgets and its keyboard handling. TRibbon puts a header row above a
 * QStackedWidget that holds one page per AddTab; the header holds the application button, whose
 * menu uses 32-pixel icons, and then the tab bar, and the tabs' currentChanged keeps the two in
 * step. TRibbon filters events on its own button and tabs and on the whole application: WindowKey
 * watches Alt and F10 in this window to enter or leave keyboard mode, and RibbonKey moves between
 * the button, the tabs and a bar while one of them has the focus. TSkinGallery keeps one checkable
 * action per skin in an exclusive group, with the skin name as the action's data, and reports
 * choices through SkinChanged.
 */
#include "Ribbon.h"

#include "DeferredIcon.h"
#include "Skins.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace {

// A 32x32 rounded square of the colour with a darker border, and a lighter band across its upper
// part.
QIcon DrawSwatch(const QColor& colour) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour.darker(160), 1.5));
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(3, 3, 26, 26), 4, 4);
    p.setBrush(colour.lighter(140));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(6, 6, 20, 8), 2, 2);
    return QIcon(pixmap);
}

// The gallery's swatches are seen only when its menu opens.
QIcon Swatch(const QColor& colour) {
    return DeferredIcon([colour] { return DrawSwatch(colour); });
}

// Three round-capped strokes, 2.5 pixels wide, at y 6, 12 and 18, running from x 4 to 20 of a
// 24x24 pixmap, drawn in the colour given.
QIcon DrawMenuPicture(const QColor& colour) {
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 2.5, Qt::SolidLine, Qt::RoundCap));
    for (const int y : {6, 12, 18})
        p.drawLine(4, y, 20, y);
    return QIcon(pixmap);
}

// Drawn when the button is first painted, after the window has shown.
QIcon MenuPicture(const QColor& colour) {
    return DeferredIcon([colour] { return DrawMenuPicture(colour); });
}

// The application menu shows its commands with their large pictures.
class TLargeIconStyle : public QProxyStyle {
public:
    // Only the small icon size, which menus use for their action icons, is raised to 32; every
    // other metric comes from the base style.
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_SmallIconSize)
            return 32;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

} // namespace

// The row of widgets takes all spare height with stretch 1, so the caption label stays at the
// bottom, centred, in the placeholder text colour.
TRibbonBar::TRibbonBar(const QString& caption, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 4, 6, 2);
    column->setSpacing(2);
    FRow = new QHBoxLayout;
    FRow->setSpacing(6);
    column->addLayout(FRow, 1);
    FCaption = new QLabel(caption, this);
    FCaption->setAlignment(Qt::AlignHCenter);
    FCaption->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(FCaption);
}

QString TRibbonBar::Caption() const {
    return FCaption->text();
}

// The separator is a sunken vertical line placed just before the widget; the widget is reparented
// to the bar, which owns it from then on.
void TRibbonBar::AddWidget(QWidget* widget, bool beginGroup) {
    if (beginGroup) {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Sunken);
        FRow->addWidget(line);
    }
    widget->setParent(this);
    FRow->addWidget(widget);
}

// Through setDefaultAction the button takes its text, icon and tooltip from the action and
// triggers it when clicked; it is at least 56 pixels wide.
QToolButton* NewLargeButton(QAction* action, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIconSize(QSize(32, 32));
    button->setAutoRaise(true);
    button->setMinimumWidth(56);
    return button;
}

QToolButton* NewSmallButton(QAction* action, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIconSize(QSize(16, 16));
    button->setAutoRaise(true);
    return button;
}

// InstantPopup opens the swatch menu on any click on the button; the button has no action of its
// own.
TSkinGallery::TSkinGallery(const QString& caption, const QStringList& skins, QWidget* parent)
    : QToolButton(parent) {
    setText(caption);
    setToolTip(caption);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setIconSize(QSize(32, 32));
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(this);
    FGroup = new QActionGroup(this);
    FGroup->setExclusive(true);
    for (const QString& name : skins) {
        QAction* action = menu->addAction(Swatch(Skins::StripColour(name)), name);
        action->setCheckable(true);
        action->setData(name);
        FGroup->addAction(action);
    }
    setMenu(menu);
    // Only the group's triggered signal reaches SkinChanged, and setChecked does not trigger, so
    // SelectSkin reports nothing.
    connect(FGroup, &QActionGroup::triggered, this,
            [this](QAction* action) { Q_EMIT SkinChanged(action->data().toString()); });
    // Until SelectSkin finds a skin, the button shows a swatch of its palette's window colour.
    setIcon(Swatch(palette().window().color()));
}

// The button's icon becomes the matching action's swatch. With no match the checked action is
// unchecked and the button keeps the icon it had.
void TSkinGallery::SelectSkin(const QString& name) {
    for (QAction* action : FGroup->actions()) {
        if (action->data().toString() == name) {
            action->setChecked(true);
            setIcon(action->icon());
            return;
        }
    }
    if (QAction* checked = FGroup->checkedAction())
        checked->setChecked(false);
}

// Empty when no action is checked, for example before any SelectSkin or Choose.
QString TSkinGallery::SelectedSkin() const {
    const QAction* checked = FGroup->checkedAction();
    return checked ? checked->data().toString() : QString();
}

// In the order in which the names were given to the constructor.
QStringList TSkinGallery::Skins() const {
    QStringList names;
    for (const QAction* action : FGroup->actions())
        names << action->data().toString();
    return names;
}

// trigger() checks a checkable action and makes the group emit triggered, so SkinChanged follows
// as it does for a menu click; the button's icon is not changed here.
void TSkinGallery::Choose(const QString& name) {
    for (QAction* action : FGroup->actions())
        if (action->data().toString() == name)
            action->trigger();
}

TRibbon::TRibbon(QWidget* parent) : QWidget(parent) {
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(4);
    FApplicationButton = new QToolButton(this);
    FApplicationButton->setPopupMode(QToolButton::InstantPopup);
    FApplicationButton->setAutoRaise(true);
    FApplicationButton->setIconSize(QSize(20, 20));
    // Reached with Alt or F10 rather than Tab.
    FApplicationButton->setFocusPolicy(Qt::NoFocus);
    FApplicationButton->setToolTip(QStringLiteral("Izbornik programa (Alt ili F10)"));
    FApplicationButton->setAccessibleName(QStringLiteral("Izbornik programa"));
    FApplicationMenu = new QMenu(FApplicationButton);
    // The style is parented to the menu so that it is deleted with it, because setStyle does not
    // take ownership of it.
    auto* largeIcons = new TLargeIconStyle;
    largeIcons->setParent(FApplicationMenu);
    FApplicationMenu->setStyle(largeIcons);
    FApplicationButton->setMenu(FApplicationMenu);
    header->addWidget(FApplicationButton);
    FTabs = new QTabBar(this);
    FTabs->setDrawBase(false);
    FTabs->setExpanding(false);
    FTabs->setFocusPolicy(Qt::NoFocus);
    header->addWidget(FTabs);
    header->addStretch(1);
    column->addLayout(header);

    FPages = new QStackedWidget(this);
    FPages->setAutoFillBackground(true);
    FPages->setBackgroundRole(QPalette::Base);
    FPages->setFrameShape(QFrame::StyledPanel);
    column->addWidget(FPages);
    // A tab's index is its page's index because AddTab adds the two together.
    connect(FTabs, &QTabBar::currentChanged, FPages, &QStackedWidget::setCurrentIndex);
    // Gives the strip its first colours, and the button its picture, before any skin is chosen.
    SetColourScheme(QString());
    FApplicationButton->installEventFilter(this);
    FTabs->installEventFilter(this);
    // The application-wide filter lets WindowKey see Alt and F10 wherever the focus is in this
    // window; the destructor removes it so that no event reaches a destroyed ribbon.
    qApp->installEventFilter(this);
}

TRibbon::~TRibbon() {
    qApp->removeEventFilter(this);
}

// Keyboard mode is nothing more than the focus being on the button or the tabs, so when EnterBar
// moves the focus into a bar, the mode ends.
bool TRibbon::InKeyboardMode() const {
    return FApplicationButton->hasFocus() || FTabs->hasFocus();
}

// The widget that had the focus is kept unless it is the button or the tabs, so entering again
// keeps the first place; QPointer clears it if that widget is deleted.
void TRibbon::EnterKeyboardMode() {
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus != FApplicationButton && focus != FTabs)
        FFocusBefore = focus;
    FApplicationButton->setFocus(Qt::ShortcutFocusReason);
}

// Does nothing outside keyboard mode. The focus goes back only to a remembered widget that still
// exists and is visible; otherwise it is just taken off the button.
void TRibbon::LeaveKeyboardMode() {
    if (!InKeyboardMode())
        return;
    if (FFocusBefore && FFocusBefore->isVisible())
        FFocusBefore->setFocus(Qt::OtherFocusReason);
    else
        FApplicationButton->clearFocus();
    FFocusBefore = nullptr;
}

// Into the current tab's bar: its first control that takes the focus.
void TRibbon::EnterBar() {
    QWidget* page = FPages->currentWidget();
    if (!page)
        return;
    // Skips hidden, disabled and non-Tab children; if none qualifies, the focus stays where it
    // was.
    for (QWidget* child : page->findChildren<QWidget*>()) {
        if (child->isVisibleTo(page) && child->isEnabled() && (child->focusPolicy() & Qt::TabFocus)) {
            child->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

// Key presses on the button or tabs go to RibbonKey first, then every event of any object goes to
// WindowKey; true stops the event.
bool TRibbon::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == FApplicationButton || watched == FTabs) && event->type() == QEvent::KeyPress &&
        RibbonKey(watched, static_cast<QKeyEvent*>(event)))
        return true;
    if (WindowKey(watched, event))
        return true;
    return QWidget::eventFilter(watched, event);
}

// Alt alone or F10 anywhere in this window.
bool TRibbon::WindowKey(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Only widgets of this ribbon's window count, and nothing is done while a popup such as the
    // application menu is open.
    if (!widget || widget->window() != window() || QApplication::activePopupWidget())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (type == QEvent::ShortcutOverride) {
        // Alt followed by any other key is a shortcut, not a visit to the ribbon.
        if (key->key() != Qt::Key_Alt)
            FAltAlone = false;
        return false;
    }
    if (type == QEvent::KeyPress) {
        // Some platforms report the Alt press with AltModifier already set, hence both checks;
        // Ctrl held with Alt leaves FAltAlone false, so releasing Alt then does nothing.
        if (key->key() == Qt::Key_Alt && !key->isAutoRepeat()) {
            FAltAlone = key->modifiers() == Qt::AltModifier || key->modifiers() == Qt::NoModifier;
            return false;
        }
        // Any other key pressed, even with Alt still held, cancels a pending Alt-alone.
        FAltAlone = false;
        if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::NoModifier) {
            InKeyboardMode() ? LeaveKeyboardMode() : EnterKeyboardMode();
            return true;
        }
        return false;
    }
    // Only the release remains: for example Alt down, S down, Alt up clears FAltAlone at S and
    // changes nothing, while Alt down and up alone toggles the mode.
    if (key->key() == Qt::Key_Alt && FAltAlone && !key->isAutoRepeat()) {
        FAltAlone = false;
        InKeyboardMode() ? LeaveKeyboardMode() : EnterKeyboardMode();
        return true;
    }
    return false;
}

// Keys with a modifier other than the keypad one return false and go on to WindowKey and the
// widget itself; Escape leaves keyboard mode from the button or the tabs.
bool TRibbon::RibbonKey(QObject* watched, QKeyEvent* event) {
    if (event->modifiers() != Qt::NoModifier && event->modifiers() != Qt::KeypadModifier)
        return false;
    const int key = event->key();
    if (key == Qt::Key_Escape) {
        LeaveKeyboardMode();
        return true;
    }
    if (watched == FApplicationButton) {
        switch (key) {
        case Qt::Key_Down:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            FApplicationButton->showMenu();
            return true;
        case Qt::Key_Right:
            FTabs->setFocus(Qt::TabFocusReason);
            return true;
        default:
            return false;
        }
    }
    // On the tabs, Left on any tab but the first is left to the tab bar; other unhandled keys fall
    // through the same way.
    switch (key) {
    case Qt::Key_Left:
        if (FTabs->currentIndex() > 0)
            return false;
        FApplicationButton->setFocus(Qt::BacktabFocusReason);
        return true;
    case Qt::Key_Down:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        EnterBar();
        return true;
    default:
        return false;
    }
}

// The page, with 2-pixel margins, goes to the stack, which owns it from then on.
int TRibbon::AddTab(const QString& caption, TRibbonBar* bar) {
    auto* page = new QWidget;
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(2, 2, 2, 2);
    // A bar that wants the width gets it; the others keep to the left.
    if (bar->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag) {
        row->addWidget(bar, 1);
    } else {
        row->addWidget(bar);
        row->addStretch(1);
    }
    FPages->addWidget(page);
    return FTabs->addTab(caption);
}

// nullptr for an index with no page; otherwise the first TRibbonBar found under that page.
TRibbonBar* TRibbon::Bar(int tab) const {
    QWidget* page = FPages->widget(tab);
    return page ? page->findChild<TRibbonBar*>() : nullptr;
}

// The text colour depends on the strip's lightness: below 128 white, else black, so a strip of
// lightness 90 gets white text. The palette is set on the whole ribbon, and the button's picture
// is drawn in that text colour.
void TRibbon::SetColourScheme(const QString& skinName) {
    FColourScheme = skinName;
    const QColor strip = Skins::StripColour(skinName);
    const QColor text = strip.lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, strip);
    pal.setColor(QPalette::WindowText, text);
    pal.setColor(QPalette::ButtonText, text);
    setPalette(pal);
    FApplicationButton->setIcon(MenuPicture(text));
    // The bars keep the application's own colours so that lists and buttons stay readable.
    FPages->setPalette(QGuiApplication::palette());
}
