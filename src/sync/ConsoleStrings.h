#pragma once

// The update console's string table.

#include <QString>
#include <cstdint>

namespace ConsoleStrings {

enum TId : int {
    sServerUnknown = 64160,
    sServerTimeout = 64161,
    sModuleUnknown = 64162,
    sAuthFailed = 64163,
    sRemoteDirMissing = 64164,
    sRemoteDirRefused = 64165,
    sStillRunning = 64189,
    sConnecting = 64190,
    sUpdateFailed = 64191,
    sExitCodeKnown = 64192,
    sExitCodeOther = 64193,
    sExitSignal = 64194,
    // What rsync's exit code N means: sExitMeaning + N, for the codes rsync documents.
    sExitMeaning = 64200,
};

// The text of an id; empty for an id the table does not hold.
QString LoadStr(int id);

// The failure report's line on how rsync ended: its exit code explained, or the signal that ended it.
QString ExitText(std::uint32_t exitCode, int signal);

// The window's caption.
QString Caption();

} // namespace ConsoleStrings
