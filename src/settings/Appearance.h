#pragma once

// What the launcher's appearance commands offer: the skins of the gallery and the sizes of the font list.
// The window shows them and orvelanctl checks stored values against them.

#include <QList>
#include <QStringList>

namespace Appearance {

// The twenty skin names in gallery order, as the settings store them.
const QStringList& SkinNames();
// The point sizes the ribbon's font-size list offers, smallest first.
const QList<int>& FontSizes();

} // namespace Appearance
