#pragma once

// Which values the launcher can show, checked before a value is stored from outside the window.
// Each check gives nothing when the value fits, else the reason, to be shown after the setting's name.

#include <QString>

#include <optional>

namespace SettingRules {

// 0 (the font left as it is) or a size the ribbon's list offers.
std::optional<QString> FontSizeProblem(int size);
// One of the skins of the gallery, spelt exactly as there; the reason lists them all.
std::optional<QString> SkinNameProblem(const QString& name);
// A host name to fetch from: not empty, not white space alone.
std::optional<QString> RsyncServerProblem(const QString& server);

} // namespace SettingRules
