#pragma once

// How the navigation bar shows what is known of an application's local copy: a picture beside the name
// and a hint that gives the name in full and says how the last update ended.

#include "LocalCopyState.h"

#include <QIcon>
#include <QString>

// Null for a copy with nothing to report.
QIcon LocalCopyIcon(TLocalCopyCondition condition);
QString LocalCopyHint(const QString& name, TLocalCopyCondition condition, const TLocalCopyRecord& record);
