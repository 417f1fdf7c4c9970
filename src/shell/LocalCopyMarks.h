#pragma once

// How the navigation bar shows what is known of an application's local copy: a picture beside the name
// and a hint that gives the name in full and says how the last update ended.

#include "LocalCopyState.h"

#include <QIcon>
#include <QString>

#include <array>

// The picture of each condition, drawn the first time it is asked for and shared by every item that shows it.
class TLocalCopyIcons {
public:
    // Null for a copy with nothing to report.
    QIcon For(TLocalCopyCondition condition);

private:
    std::array<QIcon, 4> FDrawn;
};

QString LocalCopyHint(const QString& name, TLocalCopyCondition condition, const TLocalCopyRecord& record);
