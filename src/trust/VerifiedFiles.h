#pragma once

// The cache of verified files of one application folder, per user: for each file whose hash was computed,
// its path, identity (device, inode, size, modification and change time) and hash. A file whose identity
// is unchanged is not hashed again. The change time is kept too, since no one can set it back the way a
// modification time can be.

#include "Manifest.h"
#include "platform.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace Trust {

struct TVerifiedFile {
    QByteArray Path;
    Platform::FileIdentity Identity;
    THash Hash{};
};

// The cache of one folder. When the last check found every listed file whole (Complete), it also holds the
// identity of the manifest and the hash of the signature file it checked against: while both are the same,
// the manifest is the one verified then, and Files lists exactly its files.
struct TVerifiedFolder {
    bool Complete = false;
    Platform::FileIdentity Manifest;
    THash Signature{};
    std::vector<TVerifiedFile> Files; // sorted by path
};

class TVerifiedFiles {
public:
    // The folder of verified files beside the per-user settings file; empty for an empty settings file.
    static QString FolderFor(const QString& userSettingsFile);
    // The file in that folder that keeps the cache of folder; empty for an empty settings file.
    static QString FileFor(const QString& userSettingsFile, const QString& folder);

    // Reads the cache from file; a missing, unreadable or malformed file is an empty cache.
    static TVerifiedFolder Load(const QString& file);
    // Writes the cache atomically; false when it cannot.
    static bool Save(const QString& file, const TVerifiedFolder& folder);
};

} // namespace Trust
