#pragma once

// The catalogue fetch with trust on (a postavke.pub beside the executable), as the launcher's start-up and
// `orvelanctl sync --catalogue` carry it out: postavke.xml and its signature arrive in a staging folder
// beside the catalogue, and only a pair that passes the check replaces the one in use.

#include "SyncRequest.h"

#include <QString>
#include <memory>

namespace Trust {
class TTrust;
}

// Trust as the launcher applies it: null when there is no postavke.pub in executableDir. A key file that is
// there but cannot be used keeps trust on with nothing trusted: every check raises Trust::ETrustError with
// the reason the key file was refused. Never raises.
std::unique_ptr<Trust::TTrust> LoadTrust(const QString& executableDir, const QString& userSettingsFile);

// Where a signed fetch puts what it receives: a folder beside the catalogue, on the same file system, so
// that putting a checked file in place is a rename.
extern const QString CatalogueStagingFolder; // ".postavke.staging"

// The catalogue and its signature from the launcher's remote folder into CatalogueStagingFolder (relative to
// the current folder, where the catalogue lies). rsync compares each with the one beside the catalogue and
// transfers only what differs, using that one as its basis: an unchanged pair leaves the folder empty.
TSyncRequest SignedCatalogueSyncRequest(const TSettings& settings, const QString& launcherDirectory);

// Empties the staging folder of anything a cut fetch left and creates it anew. Links in it are removed, never
// followed. Raises EFileError when the folder cannot be made.
void PrepareCatalogueStaging();
// Removes the staging folder and whatever is in it.
void DiscardCatalogueStaging();

// After a fetch that ended cleanly: checks what arrived, each file taken from the staging folder when it
// came and from beside the catalogue (postavke.xml in the current folder) otherwise, and puts the arrivals
// in place, the signature first and the catalogue last. A pair mixed by a cut between the two renames never
// passes: the signature covers the catalogue's bytes. Returns false when nothing arrived. Raises
// Trust::ETrustError when the pair is refused (then nothing is replaced) and EFileError when a file cannot
// be put in place. Removes the staging folder in every case.
bool InstallStagedCatalogue(Trust::TTrust& trust);

// The catalogue on disk against the signature beside it, before it is read. Raises Trust::ETrustError.
void CheckCatalogueOnDisk(Trust::TTrust& trust, const QString& catalogueFile);
