#pragma once

// Files below one folder, reached without following a symbolic link anywhere on their way: a link is never
// taken for the file or folder it points at, so nothing below the folder can lead out of it. Paths are
// relative, in bytes, with "/" between non-empty parts; the caller has checked them.

#include "platform.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace Platform {

enum class TEntryKind {
    Missing, // nothing there, or a folder on the way is missing
    Regular, // a plain file
    Link,    // a symbolic link
    Other    // a folder, a device, a pipe, a link on the way, or something that cannot be read
};

class TFilesBelow {
public:
    // The folder itself is taken as given, links in its own path included.
    explicit TFilesBelow(const QString& folder);
    ~TFilesBelow();
    TFilesBelow(const TFilesBelow&) = delete;
    TFilesBelow& operator=(const TFilesBelow&) = delete;

    // What lies at the path, and for a plain file its identity.
    TEntryKind Stat(const QByteArray& relativePath, FileIdentity& identity);
    // Reads a plain file in pieces handed to consume, from the start until its end or until consume returns
    // false, and gives the identity the file had when it was opened. Regular when a plain file was read;
    // otherwise error tells why a read failed, when it was not for a missing file or a link.
    TEntryKind Read(const QByteArray& relativePath, FileIdentity& identity,
                    const std::function<bool(const char* data, size_t size)>& consume, QString& error);

private:
    // The handle of the folder that holds the path's last part, -1 when there is none; leaf is that part.
    int ParentOf(const QByteArray& relativePath, const char*& leaf, TEntryKind& failure);

    QString FFolder;
    int FRoot = -1;
    // The folders of the path last used, open, so that a run of paths in one folder opens it once.
    std::vector<std::pair<QByteArray, int>> FOpen;
};

struct TFoundEntry {
    QByteArray Path; // relative, "/" between parts
    TEntryKind Kind; // Regular, Link or Other (a device, a pipe); folders are entered, not listed
};

// Every entry below the folder, in no particular order; links are listed, never followed. Raises EFileError
// when a folder cannot be read.
std::vector<TFoundEntry> ListFilesBelow(const QString& folder);

} // namespace Platform
