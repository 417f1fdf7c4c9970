/*
 * Fixed lists behind the appearance choices, each built once on first call and returned by
 * reference for the rest of the program's life.
 */
#include "Appearance.h"

namespace Appearance {

const QStringList& SkinNames() {
    // The order is the gallery's, and SkinNameProblem matches these spellings exactly, case
    // included.
    static const QStringList names{
        QStringLiteral("Black"),      QStringLiteral("Blue"),        QStringLiteral("Blueprint"),
        QStringLiteral("Coffee"),     QStringLiteral("DarkSide"),    QStringLiteral("DevExpressStyle"),
        QStringLiteral("Foggy"),      QStringLiteral("GlassOceans"), QStringLiteral("Lilian"),
        QStringLiteral("LiquidSky"),  QStringLiteral("McSkin"),      QStringLiteral("MoneyTwins"),
        QStringLiteral("Seven"),      QStringLiteral("SharpPlus"),   QStringLiteral("Silver"),
        QStringLiteral("Springtime"), QStringLiteral("Summer2008"),  QStringLiteral("Valentine"),
        QStringLiteral("Whiteprint"), QStringLiteral("Xmas2008Blue")};
    return names;
}

const QList<int>& FontSizes() {
    // Ascending, and SettingRules lists them in this order in its message.
    static const QList<int> sizes{8, 9, 10, 11, 12, 13, 14};
    return sizes;
}

} // namespace Appearance
