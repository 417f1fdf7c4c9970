/*
 * Holds a fixed table of twenty looks and turns a look into an application-wide Fusion palette and
 * a strip colour. Every lookup goes through Find, which falls back to the default look, so an
 * unknown name never reaches the palette code. Apply records the resolved name in FCurrent, which
 * Current() reports, then switches to Fusion, sets the palette and pushes the change to existing
 * widgets. ApplyFontSize does the same for the font, and InstallSettingsHooks hands both to
 * TSettings.
 */
#include "Skins.h"

#include "Appearance.h"
#include "dmuSettings.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <algorithm>
#include <array>

namespace Skins {

namespace {

// Colours are 0xRRGGBB with a zero alpha byte; QColor(QRgb) ignores alpha, so each becomes opaque.
// Dark selects between the lighter and darker derivations in BuildPalette.
struct TSkinLook {
    const char* Name;
    bool Dark;
    QRgb Window;
    QRgb Base;
    QRgb Text;
    QRgb Button;
    QRgb Highlight;
    QRgb Strip;
};

// Gallery order. Each look is a Fusion palette plus the colour of the dialogs' top strip, in the spirit of
// its name; the main window shows mostly the window colour, so no two looks share one.
constexpr std::array<TSkinLook, 20> Looks{{
    {"Black", true, 0x1b1b1b, 0x101010, 0xeaeaea, 0x2a2a2a, 0x2f6db5, 0x000000},
    {"Blue", false, 0xb4cef5, 0xeaf2fd, 0x0d2547, 0x9dbdec, 0x24589f, 0x2d5fa6},
    {"Blueprint", true, 0x0d3a70, 0x0a2f5c, 0xeaf3ff, 0x164782, 0x1f65b0, 0x06203f},
    {"Coffee", false, 0xe2cba6, 0xf7efe2, 0x38241a, 0xd0b184, 0x76461f, 0x5b3b24},
    {"DarkSide", true, 0x3b2129, 0x2c171e, 0xf3e7ea, 0x4a2b35, 0xa3343a, 0x1a0d11},
    {"DevExpressStyle", false, 0xf3eee2, 0xffffff, 0x202020, 0xe3dac6, 0xb7520c, 0x4a4a4a},
    {"Foggy", false, 0xc6dccb, 0xeff6f1, 0x1c2621, 0xb4c7ba, 0x4d6a60, 0x7d8c87},
    {"GlassOceans", false, 0xa6dbd8, 0xe8f8f7, 0x07343a, 0x88c9c6, 0x0a6f7f, 0x0d6e80},
    {"Lilian", false, 0xddc6ec, 0xfbf3ff, 0x361d44, 0xcdb0e0, 0x7d3794, 0x9c62b0},
    {"LiquidSky", false, 0xb2e1f8, 0xeefaff, 0x0a3152, 0x8fd0f1, 0x0b6cb3, 0x3aa3e3},
    {"McSkin", false, 0xd0d0d0, 0xf6f6f6, 0x111111, 0xbcbcbc, 0x2b66d9, 0x6c6c6c},
    {"MoneyTwins", false, 0xc2d6b0, 0xf0f6ea, 0x1d3115, 0xaac597, 0x386628, 0x355e2b},
    {"Seven", false, 0xd9d5ff, 0xf8f6ff, 0x1a2050, 0xbcc4f2, 0x3a44b0, 0x3a4aa8},
    {"SharpPlus", true, 0x36404c, 0x283039, 0xf2f5f8, 0x434f5e, 0xb55f00, 0x1c242c},
    {"Silver", false, 0xdde3ef, 0xf8f9fc, 0x1f2228, 0xc8cfdd, 0x55647c, 0x8d95a3},
    {"Springtime", false, 0xe0f2b5, 0xfbfff0, 0x243e16, 0xcbe494, 0xb63a6f, 0x7cb342},
    {"Summer2008", false, 0xf9de86, 0xfffbe6, 0x3b2b04, 0xf0ca5e, 0xb4530a, 0xe89a18},
    {"Valentine", false, 0xf5c3cc, 0xfff5f7, 0x4a1422, 0xecaab7, 0xb81c45, 0xc8284e},
    {"Whiteprint", false, 0xf8fbff, 0xffffff, 0x1d3b70, 0xe1eaf7, 0x3f6fbf, 0xc3d4ee},
    {"Xmas2008Blue", true, 0x231f55, 0x1a1742, 0xf4f7ff, 0x2e2a6a, 0xc02a2a, 0xb8912a},
}};

// Resolved once, on first use. DefaultName() must name an entry of Looks, because the find_if
// result is dereferenced unchecked; "DevExpressStyle" is one.
const TSkinLook& DefaultLook() {
    static const TSkinLook& look =
        *std::find_if(Looks.begin(), Looks.end(), [](const TSkinLook& l) { return DefaultName() == l.Name; });
    return look;
}

// Skin names are matched exactly, as the gallery stores them.
const TSkinLook& Find(const QString& name) {
    // A linear search of twenty entries. "blue" differs in case from "Blue", so it gets the
    // DevExpressStyle look.
    const auto it = std::find_if(Looks.begin(), Looks.end(),
                                 [&](const TSkinLook& l) { return name == QLatin1String(l.Name); });
    return it != Looks.end() ? *it : DefaultLook();
}

// Blends each channel: share 0 gives a, 1 gives b. Mix(black, white, 0.5) gives mid grey, about
// 0x808080, and the result is always opaque.
QColor Mix(const QColor& a, const QColor& b, double share) {
    return QColor::fromRgbF(a.redF() * (1 - share) + b.redF() * share,
                            a.greenF() * (1 - share) + b.greenF() * share,
                            a.blueF() * (1 - share) + b.blueF() * share);
}

// Derives every role from the table's colours. For DevExpressStyle the disabled text is
// Mix(0x202020, 0xf3eee2, 0.55), about 0x94918b, a grey close to the window colour.
QPalette BuildPalette(const TSkinLook& look) {
    const QColor window(look.Window), base(look.Base), text(look.Text), button(look.Button),
        highlight(look.Highlight);
    const QColor white(Qt::white);
    QPalette p;
    // Every group first gets the same colours. The Disabled entries set after the loop overwrite
    // four of them, so they must stay after it.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, Mix(base, window, 0.5));
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, button);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, look.Dark ? white : QColor(Qt::red));
        p.setColor(group, QPalette::Highlight, highlight);
        p.setColor(group, QPalette::HighlightedText, white);
        p.setColor(group, QPalette::ToolTipBase, base);
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::PlaceholderText, Mix(text, base, 0.45));
        p.setColor(group, QPalette::Link, look.Dark ? highlight.lighter(160) : highlight);
        p.setColor(group, QPalette::LinkVisited, look.Dark ? highlight.lighter(130) : highlight.darker(130));
        // Bevel shades come from the button colour, with stronger factors on dark looks;
        // lighter(140) means 40% brighter.
        p.setColor(group, QPalette::Light, look.Dark ? button.lighter(140) : button.lighter(115));
        p.setColor(group, QPalette::Midlight, look.Dark ? button.lighter(120) : button.lighter(107));
        p.setColor(group, QPalette::Mid, look.Dark ? button.darker(130) : button.darker(125));
        p.setColor(group, QPalette::Dark, look.Dark ? button.darker(170) : button.darker(150));
        p.setColor(group, QPalette::Shadow, look.Dark ? QColor(0, 0, 0) : button.darker(300));
    }
    const QColor disabledText = Mix(text, window, 0.55);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Highlight, Mix(highlight, window, 0.5));
    return p;
}

// Empty until the first Apply. It is set before Apply's early return, so Current() follows the
// choice even without a QApplication.
QString FCurrent;

// Qt passes application-wide palette and font changes on to existing widgets only once the event loop has
// run; the start-up sequence applies them before that.
void Broadcast(QEvent::Type type) {
    // Sends each widget the event synchronously, children included, because allWidgets lists every
    // widget and not only windows.
    for (QWidget* w : QApplication::allWidgets()) {
        QEvent event(type);
        QCoreApplication::sendEvent(w, &event);
    }
}

} // namespace

// Comes from Appearance, not from the Looks table, and IsKnown checks names against this list.
const QStringList& Names() {
    return Appearance::SkinNames();
}

QString DefaultName() {
    return QStringLiteral("DevExpressStyle");
}

bool IsKnown(const QString& name) {
    return Names().contains(name);
}

bool IsDark(const QString& name) {
    return Find(name).Dark;
}

QPalette Palette(const QString& name) {
    return BuildPalette(Find(name));
}

void Apply(const QString& name) {
    const TSkinLook& look = Find(name);
    FCurrent = QLatin1String(look.Name);
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // Compared without case, so an existing Fusion style is kept and a repeated Apply changes only
    // the palette.
    if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(BuildPalette(look));
    Broadcast(QEvent::ApplicationPaletteChange);
    // The strips paint from Current(); repaint the open windows so they follow at once.
    for (QWidget* w : QApplication::topLevelWidgets())
        w->update();
}

QString Current() {
    return FCurrent.isEmpty() ? DefaultName() : FCurrent;
}

QColor StripColour(const QString& name) {
    return QColor(Find(name).Strip);
}

// Changes only the point size and keeps the rest of the font. Example: with the font at 10,
// ApplyFontSize(12) sets it and broadcasts; a second call with 12 returns at the equality check
// without a broadcast.
void ApplyFontSize(int pointSize) {
    if (pointSize <= 0 || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    QFont font = QApplication::font();
    if (font.pointSize() == pointSize)
        return;
    font.setPointSize(pointSize);
    QApplication::setFont(font);
    Broadcast(QEvent::ApplicationFontChange);
}

// Hands ApplyFontSize and Apply to TSettings as plain function pointers.
void InstallSettingsHooks() {
    TSettings::SetAppearanceHooks(&ApplyFontSize, &Apply);
}

} // namespace Skins
