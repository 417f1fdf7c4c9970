#pragma once

// What the update console is given for one synchronisation: an application's folder, or the catalogue.

#include <QString>
#include <QStringList>

class TSettings;
class TlnApplication;
class TSyncSession;

struct TSyncRequest {
    QString Rsync_exe;
    QString Rsync_parameters;
    QString ApplicationDirectory;
    QString BaseSource;
    QString Destination;
    QStringList Rsync_environment;
    bool IcaclsPermissions = false;
    // Beside the per-user settings file: the marks of transfers that did not end cleanly.
    QString MarkFolder;

    // Sets the session's properties in this order; the close callback is the caller's.
    void ApplyTo(TSyncSession& session) const;
};

// The folder the catalogue is read from on the server: the name of the launcher's folder followed by "/",
// or "/" alone when the path has fewer than two parts.
QString GetLauncherRemoteDirectory(const QString& launcherDirectory);

// An application's folder, mirrored with the parameter set for applications; a file name without a folder
// part goes to the current folder ("."). While the folder's last check of its signed files was refused
// (MarkRepairByContent), files are compared by their content (--checksum). Raises EListError when the
// application's remote folder cannot be derived from its file name.
TSyncRequest ApplicationSyncRequest(const TSettings& settings, const TlnApplication& app);

// postavke.xml from the launcher's remote folder into the current folder, with the launcher's parameter set.
// The catalogue is never written in place: a fetch cut off midway must leave the previous file whole, so
// that the start can go on with it.
TSyncRequest CatalogueSyncRequest(const TSettings& settings, const QString& launcherDirectory);

// The parameter text without the word "--inplace".
QString WithoutInplaceOption(const QString& parameters);

// Removes what a fetch of a single file (the catalogue) cut off midway leaves behind: rsync's temporary
// files for it in the destination, named "." + file name + "." + 6 letters or digits. Only regular files
// are removed, never links. A folder sync (remote folder ending in "/") has none to remove.
void RemoveStaleTemporaries(const TSyncRequest& request);

// The request's destination did not pass the check of its signed files after a sync: marks it unfinished,
// as a cut transfer leaves it, so that its next sync repairs it, and has its syncs compare every file by its
// content until ForgetRepairByContent: a file changed with its size and time kept passes rsync's usual
// comparison. Returns the mark; empty without a mark folder or when it could not be written.
QString MarkRepairByContent(const TSyncRequest& request);
// The destination's signed files passed their check: its syncs compare sizes and times again.
void ForgetRepairByContent(const TSyncRequest& request);
