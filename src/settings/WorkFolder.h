#pragma once

// The folder the program works in: where it fetches the catalogue, keeps the applications and starts rsync.
// That is the folder it was started in, as long as this user may write to the folder that holds the
// executable (a copy run from its own folder, such as the demo's). An installation that belongs to the
// administrator instead gives every user a folder of their own, and the program works there.

#include <QString>

namespace WorkFolder {

// <UserDataDir>/Kalmo/Orvelan: the per-user work folder.
QString PerUser();

// Whether a program installed in executableDir works in the per-user folder.
bool UsesPerUser(const QString& executableDir);

// Makes the work folder the current folder, creating the per-user one (mode 0700) when it is the one.
// Returns the folder in effect. Throws EFileError, with the folder and the reason, when the per-user
// folder cannot be made or entered; the current folder then stays as it was.
QString Enter(const QString& executableDir);

} // namespace WorkFolder
