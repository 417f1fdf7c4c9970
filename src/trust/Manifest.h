#pragma once

// The manifest of an application folder: one line "HASH SIZE PATH" per file, HASH the 64 lower-case hex
// digits of the file's BLAKE2b-256, SIZE its length in bytes, PATH relative with "/" between parts; sorted
// by PATH byte by byte; every line ended by LF.

#include <QByteArray>
#include <QString>
#include <array>
#include <optional>
#include <vector>

namespace Trust {

using THash = std::array<unsigned char, 32>;

struct TManifestEntry {
    THash Hash{};
    qint64 Size = 0;
    QByteArray Path;
};

// The manifest is a text of one line per file; beyond this it is not one the launcher reads.
constexpr qint64 MaxManifestSize = 64 * 1024 * 1024;

// Parses a manifest strictly: the exact line form, a size without sign or leading zeros, a path that is
// relative, UTF-8, without empty parts, ".", "..", backslashes or control characters, lines in order and
// no path twice. Raises ETrustError naming manifestFile and the line.
std::vector<TManifestEntry> ParseManifest(const QByteArray& bytes, const QString& manifestFile);

// The line of one file, LF included.
QByteArray ManifestLine(const TManifestEntry& entry);

// Decodes 64 lower-case hex digits into hash; false for anything else.
bool DecodeHash(const char* hex, THash& hash);

// Why a relative path may not stand in a manifest; nullopt when it may. leaves: the path would lead out of
// the folder (absolute, or a ".." part).
std::optional<QString> PathProblem(const QByteArray& path, bool& leaves);

} // namespace Trust
