#pragma once

// The update console's string table.

#include <QString>

namespace ConsoleStrings {

enum TId : int {
    sServerUnknown = 64160,
    sServerTimeout = 64161,
    sModuleUnknown = 64162,
    sAuthFailed = 64163,
    sRemoteDirMissing = 64164,
    sStillRunning = 64189,
    sConnecting = 64190,
    sUpdateFailed = 64191,
};

// The text of an id; empty for an id the table does not hold.
QString LoadStr(int id);

// The window's caption.
QString Caption();

} // namespace ConsoleStrings
