/*
 * Checks values against the launcher's lists and rules, returning nullopt when a value fits and
 * otherwise a reason that quotes what is allowed.
 */
#include "SettingRules.h"

#include "Appearance.h"

#include <QStringList>

namespace SettingRules {

std::optional<QString> FontSizeProblem(int size) {
    if (size == 0 || Appearance::FontSizes().contains(size))
        return std::nullopt;
    QStringList sizes;
    for (const int s : Appearance::FontSizes())
        sizes << QString::number(s);
    // Example: 15 gives "... a size the launcher offers: 8, 9, 10, 11, 12, 13, 14, got 15".
    return QStringLiteral("must be 0 (leave the font as it is) or a size the launcher offers: %1, got %2")
        .arg(sizes.join(QStringLiteral(", ")), QString::number(size));
}

std::optional<QString> SkinNameProblem(const QString& name) {
    const QStringList& names = Appearance::SkinNames();
    // Case-sensitive: "black" is rejected.
    if (names.contains(name))
        return std::nullopt;
    return QStringLiteral("must be one of the %1 skins, spelt as here: %2; got \"%3\"")
        .arg(QString::number(names.size()), names.join(QStringLiteral(", ")), name);
}

std::optional<QString> RsyncServerProblem(const QString& server) {
    // Only an empty or blank value is rejected; the name is neither trimmed nor otherwise checked
    // here.
    if (!server.trimmed().isEmpty())
        return std::nullopt;
    return QStringLiteral("must name the update server; it cannot be empty");
}

} // namespace SettingRules
