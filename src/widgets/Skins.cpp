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

// Gallery order. Each look is a Fusion palette plus the colour of the dialogs' top strip.
constexpr std::array<TSkinLook, 20> Looks{{
    {"Black", true, 0x1e1e1e, 0x141414, 0xe8e8e8, 0x2d2d2d, 0x2f6db5, 0x050505},
    {"Blue", false, 0xdfe8f6, 0xffffff, 0x15213a, 0xd4e1f4, 0x2f64a8, 0x4f81bd},
    {"Blueprint", true, 0x1f3550, 0x172a40, 0xe6eef8, 0x2a4566, 0x2f6db5, 0x0d1e31},
    {"Coffee", false, 0xece3d6, 0xfbf7f1, 0x3b2a1e, 0xe0d2bf, 0x7f4f24, 0x6f4e37},
    {"DarkSide", true, 0x2b2d30, 0x1f2124, 0xe4e6e8, 0x3a3d41, 0x2f6db5, 0x141618},
    {"DevExpressStyle", false, 0xf0f0f0, 0xffffff, 0x202020, 0xe6e6e6, 0x3a6fb8, 0x5b7fb4},
    {"Foggy", false, 0xe9ecef, 0xfafbfc, 0x2b3138, 0xdde2e7, 0x4e647a, 0x9aa8b6},
    {"GlassOceans", false, 0xdbeef3, 0xf7fcfd, 0x0f3440, 0xc8e4ec, 0x16708a, 0x2a9bb5},
    {"Lilian", false, 0xf3ebf3, 0xfffaff, 0x3a2540, 0xe8d8ea, 0x864196, 0xb57ec2},
    {"LiquidSky", false, 0xe3f0fb, 0xffffff, 0x10304e, 0xcfe3f6, 0x1f68b0, 0x4a9be0},
    {"McSkin", false, 0xececec, 0xffffff, 0x1e1e1e, 0xe2e2e2, 0x2f65c0, 0xa8a8a8},
    {"MoneyTwins", false, 0xe6eef5, 0xffffff, 0x1c2c3c, 0xd6e2ee, 0x3e6ea3, 0x5d8ac0},
    {"Seven", false, 0xeef3fa, 0xffffff, 0x1b2a3a, 0xe1e9f4, 0x1f6fc0, 0x7aa7d9},
    {"SharpPlus", false, 0xeaeef2, 0xffffff, 0x1a1f24, 0xdfe4ea, 0x2e6db4, 0x384c64},
    {"Silver", false, 0xe9e9ec, 0xffffff, 0x202124, 0xdcdce0, 0x56657a, 0x9ea3ab},
    {"Springtime", false, 0xeef6e6, 0xfcfff8, 0x22361a, 0xdcecc8, 0x3f7a1c, 0x7cb342},
    {"Summer2008", false, 0xfbf4dc, 0xfffef6, 0x3a3010, 0xf5e7b8, 0x9a5a00, 0xf0b429},
    {"Valentine", false, 0xfbe9ee, 0xfffafb, 0x4a1a28, 0xf5d3dd, 0xb02a4e, 0xd94f70},
    {"Whiteprint", false, 0xf7f9fb, 0xffffff, 0x22303e, 0xeef2f6, 0x3f6180, 0xc9d6e2},
    {"Xmas2008Blue", false, 0xdde8f5, 0xf8fbff, 0x142a48, 0xc9daf0, 0x2b5aa0, 0x1f4e8c},
}};

const TSkinLook& DefaultLook() {
    static const TSkinLook& look =
        *std::find_if(Looks.begin(), Looks.end(), [](const TSkinLook& l) { return DefaultName() == l.Name; });
    return look;
}

// Skin names are matched exactly, as the gallery stores them.
const TSkinLook& Find(const QString& name) {
    const auto it = std::find_if(Looks.begin(), Looks.end(),
                                 [&](const TSkinLook& l) { return name == QLatin1String(l.Name); });
    return it != Looks.end() ? *it : DefaultLook();
}

QColor Mix(const QColor& a, const QColor& b, double share) {
    return QColor::fromRgbF(a.redF() * (1 - share) + b.redF() * share,
                            a.greenF() * (1 - share) + b.greenF() * share,
                            a.blueF() * (1 - share) + b.blueF() * share);
}

QPalette BuildPalette(const TSkinLook& look) {
    const QColor window(look.Window), base(look.Base), text(look.Text), button(look.Button),
        highlight(look.Highlight);
    const QColor white(Qt::white);
    QPalette p;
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

QString FCurrent;

// Qt passes application-wide palette and font changes on to existing widgets only once the event loop has
// run; the start-up sequence applies them before that.
void Broadcast(QEvent::Type type) {
    for (QWidget* w : QApplication::allWidgets()) {
        QEvent event(type);
        QCoreApplication::sendEvent(w, &event);
    }
}

} // namespace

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

void InstallSettingsHooks() {
    TSettings::SetAppearanceHooks(&ApplyFontSize, &Apply);
}

} // namespace Skins
