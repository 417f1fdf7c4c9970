#pragma once

// The files of an application folder against its manifest: each listed file must be a plain file (a link in
// its place, or on its way, is a changed file) of the listed size and hash. A file whose identity matches
// the cache of verified files, with the listed hash, is not hashed again. The files are checked in a few
// parts side by side, each part a run of neighbouring paths.

#include "Manifest.h"
#include "VerifiedFiles.h"

#include <QStringList>
#include <vector>

namespace Trust {

struct TFolderCheck {
    QStringList Problems; // one Croatian sentence per missing or changed file; empty when all hold
    std::vector<TVerifiedFile> Verified; // the cache after the check: every listed file known to match
    bool CacheChanged = false;           // Verified differs from the cache the check began with
};

// cache: sorted by path, as TVerifiedFiles keeps it.
TFolderCheck CheckListedFiles(const QString& folder, const std::vector<TManifestEntry>& manifest,
                              const std::vector<TVerifiedFile>& cache);

} // namespace Trust
