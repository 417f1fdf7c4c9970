#pragma once

// The twenty looks the launcher offers, applied application-wide.

#include <QColor>
#include <QPalette>
#include <QString>
#include <QStringList>

namespace Skins {

// The skin names in gallery order, as the settings store them.
const QStringList& Names();
// The light default look.
QString DefaultName();
// True for one of the twenty names (exact spelling).
bool IsKnown(const QString& name);
// True for the dark looks (the default look's answer for an unknown name).
bool IsDark(const QString& name);
// The palette of a look (the default look's for an unknown name).
QPalette Palette(const QString& name);
// Applies a look to the whole application at once. An unknown name gives the default look.
void Apply(const QString& name);
// The name of the look in effect (after the fallback).
QString Current();
// The colour of the dialogs' top strip in the given look (the default look's for an unknown name).
QColor StripColour(const QString& name);
// The point sizes the user may choose from, smallest first.
const QList<int>& FontSizes();
// Sets the point size of the application's default font; 0 or below leaves it as it is.
void ApplyFontSize(int pointSize);
// Makes the settings apply font size and skin through the two functions above.
void InstallSettingsHooks();

} // namespace Skins
