#pragma once

// The BLAKE2b-512 hash of each signed catalogue, per user, with the identity of the file it was computed
// from (device, inode, size, modification and change time). While a catalogue's identity is the same, so are
// its bytes, and the check takes the kept hash instead of reading the file; the signature is still verified
// against it. A hash is kept only for a file whose last change lay well before its hashing began: a write in
// the same tick of the file system's clock as the change before would leave every time stamp as it was.

#include "platform.h"

#include <QByteArray>
#include <QString>
#include <map>
#include <optional>

namespace Trust {

class TCatalogueHashCache {
public:
    // How long before its hashing began a file's change time must lie for the hash to be kept: longer than
    // the coarsest time stamps of a file system the catalogue may lie on (two seconds on FAT).
    static constexpr qint64 SettledAfterNs = 2'000'000'000;

    // userSettingsFile: the per-user settings file; the hashes are kept in the folder of verified files
    // beside it, or in memory only, for as long as this object lives, when it is empty.
    explicit TCatalogueHashCache(QString userSettingsFile);

    // The file that keeps the hash of the catalogue named catalogueKey; empty for an empty settings file.
    static QString FileFor(const QString& userSettingsFile, const QString& catalogueKey);

    // The kept hash of the catalogue named catalogueKey, when it was computed from a file of this identity;
    // nothing otherwise, and nothing for a missing, unreadable, malformed or foreign cache file.
    std::optional<QByteArray> Find(const QString& catalogueKey, const Platform::FileIdentity& identity) const;

    // Keeps hash for the catalogue named catalogueKey, computed from a file that had the same identity when
    // it was opened and after its last byte was read, when its change time lies SettledAfterNs or more
    // before hashingBegan (ns since the epoch); keeps nothing otherwise. The file is replaced atomically and
    // readable by its owner only; when it cannot be written, nothing is kept.
    void Keep(const QString& catalogueKey, const Platform::FileIdentity& opened,
              const Platform::FileIdentity& afterReading, const QByteArray& hash, qint64 hashingBegan);

private:
    struct TKept {
        Platform::FileIdentity Identity;
        QByteArray Hash;
    };

    QString FUserSettingsFile;
    std::map<QString, TKept> FMemory;
};

} // namespace Trust
