#pragma once

// The highest version of each signed catalogue and application folder this user has accepted, kept in a
// file beside the per-user settings so that a replayed older release is refused.

#include <QString>
#include <cstdint>
#include <map>

namespace Trust {

class TAcceptedVersions {
public:
    enum class TKind { Catalogue, Folder };

    // file: where the versions are kept; empty keeps them in memory only.
    explicit TAcceptedVersions(QString file);
    // The file beside the per-user settings file; empty for an empty settings file.
    static QString FileBeside(const QString& userSettingsFile);

    // The highest version accepted for key, read anew from the file; 0 when none.
    std::uint64_t Highest(TKind kind, const QString& key);
    // Reads the file anew and writes it back with the version, unless a higher one is there already, so
    // that two launchers of the same user keep each other's records. A write that fails keeps the version
    // in memory only.
    void Record(TKind kind, const QString& key, std::uint64_t version);

private:
    void Load();
    bool Save() const;

    QString FFile;
    std::map<std::pair<TKind, QString>, std::uint64_t> FVersions;
};

} // namespace Trust
