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
    sConnectionRefused = 64166,
    sServerBusy = 64167,
    sLocalNoPermission = 64168,
    sDiskFull = 64169,
    sRsyncMissing = 64170,
    sServerBusyRetry = 64171,
    sRsyncCannotStart = 64172,
    sLinesLeftOut = 64173,
    sStillRunning = 64189,
    sConnecting = 64190,
    sUpdateFailed = 64191,
    sExitCodeKnown = 64192,
    sExitCodeOther = 64193,
    sExitSignal = 64194,
    // What rsync's exit code N means: sExitMeaning + N, for the codes rsync documents.
    sExitMeaning = 64200,
    // What the user can do about a decoded failure: one line below it in the failure report.
    sAdviceServerUnknown = 64240,
    sAdviceServerTimeout = 64241,
    sAdviceModuleUnknown = 64242,
    sAdviceAuthFailed = 64243,
    sAdviceRemoteDirMissing = 64244,
    sAdviceConnectionRefused = 64245,
    sAdviceServerBusy = 64246,
    sAdviceLocalNoPermission = 64247,
    sAdviceDiskFull = 64248,
    sAdviceRsyncMissing = 64249,
    sAdviceExitCode = 64250,
};

// The text of an id; empty for an id the table does not hold.
QString LoadStr(int id);

// The failure report's line on how rsync ended: its exit code explained, or the signal that ended it.
QString ExitText(std::uint32_t exitCode, int signal);

// Fills the %s placeholders of a template in order; inserted text is not scanned again.
QString Format(const QString& pattern, const QString& first, const QString& second = QString());

// The window's caption.
QString Caption();

} // namespace ConsoleStrings
