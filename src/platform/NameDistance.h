#pragma once

// How far apart two names are, for suggestions when a name is mistyped.

#include <QString>
#include <QStringList>
#include <QStringView>

// The number of letters to insert, delete, replace or swap with a neighbour to turn one name into the other,
// letter case ignored.
int NameDistance(QStringView a, QStringView b);
// The known names that hold name (three letters or more) as a part, or else those at the smallest distance
// from it; letter case ignored, in the order of known; empty only when known is.
QStringList ClosestNames(QStringView name, const QStringList& known);
