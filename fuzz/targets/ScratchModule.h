#pragma once

#include "dmuMain.h"
#include "dmuSettings.h"

#include <QTemporaryDir>

// A catalogue module on settings files that are never written, so that the reader sees no user state. A
// target makes one on first use and never frees it (the module would write the settings as it ends); held
// by a static pointer, it is not taken for a leak.
struct TScratchModule {
    QTemporaryDir Dir;
    TSettings Settings{{Dir.filePath(QStringLiteral("u.xml")), Dir.filePath(QStringLiteral("a.xml"))}};
    TdmMain Module{Settings};
};
