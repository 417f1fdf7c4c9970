/*
 * Reads and writes the manifest: one line per file, holding 64 lower-case hex digits of its hash,
 * a blank, its decimal size, a blank and its relative path, with the lines sorted by path.
 * ParseManifest refuses any other form and reports the failing line's number. BuildManifest writes
 * lines only in that form, and both directions share PathProblem, so whatever the builder writes,
 * the parser accepts.
 */
#include "Manifest.h"

#include "FilesBelow.h"
#include "Minisign.h"
#include "Trust.h"
#include "TrustTexts.h"

#include <algorithm>

namespace Trust {

namespace {

// The value of each lower-case hex digit; -1 for every other byte.
constexpr std::array<signed char, 256> HexDigits = [] {
    // Upper-case letters map to -1, so only the lower-case digits that toHex writes are accepted.
    std::array<signed char, 256> digits{};
    for (int c = 0; c < 256; ++c)
        digits[static_cast<size_t>(c)] =
            c >= '0' && c <= '9' ? static_cast<signed char>(c - '0')
                                 : (c >= 'a' && c <= 'f' ? static_cast<signed char>(c - 'a' + 10) : -1);
    return digits;
}();

bool ValidUtf8(const QByteArray& bytes) {
    // Outside ASCII, invalid sequences decode to replacement characters, so those bytes do not
    // survive the round trip.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return true;
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// Largest size a line may state: no file system holds more, and adding sizes up cannot overflow.
constexpr int MaxSizeDigits = 18;

} // namespace

bool DecodeHash(const char* hex, THash& hash) {
    int invalid = 0;
    for (size_t i = 0; i < hash.size(); ++i) {
        const int high = HexDigits[static_cast<unsigned char>(hex[2 * i])];
        const int low = HexDigits[static_cast<unsigned char>(hex[2 * i + 1])];
        // A -1 sets every bit of invalid, which then stays negative, so one bad digit anywhere
        // fails the whole hash; for example, 'g' makes the result false.
        invalid |= high | low;
        hash[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return invalid >= 0;
}

std::optional<QString> PathProblem(const QByteArray& path, bool& leaves) {
    leaves = false;
    if (path.startsWith('/')) {
        leaves = true;
        return Texts::Reason::PathForm();
    }
    // Split at both separators: a backslash is one on other systems, and "..\x" must not slip through.
    qsizetype start = 0;
    bool problem = path.isEmpty();
    // i runs up to path.size() so the last component is checked too: "a//b" and "a/" each yield an
    // empty part and are refused.
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/' && path[i] != '\\')
            continue;
        const QByteArrayView part(path.constData() + start, i - start);
        // A ".." counts wherever it appears, including "a\..\b", so the caller can report a path
        // that leaves the folder apart from other bad forms.
        if (part == "..")
            leaves = true;
        if (part.isEmpty() || part == "." || (i < path.size() && path[i] == '\\'))
            problem = true;
        start = i + 1;
    }
    for (const char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            problem = true;
    if (leaves || problem || !ValidUtf8(path))
        return Texts::Reason::PathForm();
    return std::nullopt;
}

std::vector<TManifestEntry> ParseManifest(const QByteArray& bytes, const QString& manifestFile) {
    std::vector<TManifestEntry> entries;
    qsizetype at = 0;
    int lineNumber = 0;
    // Only builds the exception, so each use reads throw fail(...); lineNumber is captured by
    // reference and counts from 1.
    const auto fail = [&](const QString& reason) {
        return ETrustError(Texts::ManifestMalformed(manifestFile, lineNumber, reason));
    };
    while (at < bytes.size()) {
        ++lineNumber;
        const qsizetype end = bytes.indexOf('\n', at);
        // The manifest must end with a newline, so a file cut off in mid-line is refused.
        if (end < 0)
            throw fail(Texts::Reason::NoLineEnd());
        const QByteArrayView line(bytes.constData() + at, end - at);
        at = end + 1;
        // HASH, one blank, SIZE, one blank, PATH (which may hold blanks of its own).
        if (line.size() < 64 + 1 + 1 + 1 + 1 || line[64] != ' ')
            throw fail(Texts::Reason::LineForm());
        TManifestEntry entry;
        if (!DecodeHash(line.data(), entry.Hash))
            throw fail(Texts::Reason::Hash());
        // Searching from 65 means two blanks in a row give an empty size, which fails below.
        const qsizetype sizeEnd = line.indexOf(' ', 65);
        if (sizeEnd < 0)
            throw fail(Texts::Reason::LineForm());
        const QByteArrayView size = line.sliced(65, sizeEnd - 65);
        // Eighteen digits keep the value below 10^18, within qint64. A leading zero is allowed
        // only for the size 0 itself, so each size has one spelling.
        if (size.isEmpty() || size.size() > MaxSizeDigits || (size.size() > 1 && size[0] == '0'))
            throw fail(Texts::Reason::Size());
        for (const char c : size) {
            if (c < '0' || c > '9')
                throw fail(Texts::Reason::Size());
            entry.Size = entry.Size * 10 + (c - '0');
        }
        entry.Path = line.sliced(sizeEnd + 1).toByteArray();
        bool leaves = false;
        if (const std::optional<QString> problem = PathProblem(entry.Path, leaves)) {
            if (leaves)
                throw ETrustError(
                    Texts::PathLeavesFolder(manifestFile, lineNumber, QString::fromUtf8(entry.Path)));
            throw fail(*problem);
        }
        // Paths must be strictly increasing, so a duplicate fails too; CheckListedFiles relies on
        // this order when it walks its cache.
        if (!entries.empty() && !(entries.back().Path < entry.Path))
            throw fail(Texts::Reason::NotSorted());
        entries.push_back(std::move(entry));
    }
    return entries;
}

QByteArray ManifestLine(const TManifestEntry& entry) {
    QByteArray line = QByteArray(reinterpret_cast<const char*>(entry.Hash.data()), 32).toHex();
    line += ' ';
    line += QByteArray::number(entry.Size);
    line += ' ';
    line += entry.Path;
    line += '\n';
    return line;
}

QByteArray BuildManifest(const QString& folder) {
    InitialiseSodium();
    std::vector<Platform::TFoundEntry> found;
    try {
        found = Platform::ListFilesBelow(folder);
    } catch (const EFileError& e) {
        throw ETrustError(Texts::FileUnreadable(folder, e.Message()));
    }
    // Only the manifest and its signature at the top level are skipped, because the paths are
    // relative and compared with the bare names.
    const QByteArray manifestName = ManifestFileName.toUtf8();
    const QByteArray signatureName = SignatureFileOf(ManifestFileName).toUtf8();
    std::vector<QByteArray> paths;
    for (const Platform::TFoundEntry& entry : found) {
        if (entry.Path == manifestName || entry.Path == signatureName)
            continue;
        const QString shown = folder + QLatin1Char('/') + QString::fromUtf8(entry.Path);
        // A line break in a name would split its manifest line, so it is refused before anything
        // else.
        if (entry.Path.contains('\n') || entry.Path.contains('\r'))
            throw ETrustError(Texts::NotPublishable(shown, Texts::Reason::LineBreakInName()));
        if (entry.Kind == Platform::TEntryKind::Link)
            throw ETrustError(Texts::NotPublishable(shown, Texts::Reason::SymbolicLink()));
        if (entry.Kind != Platform::TEntryKind::Regular)
            throw ETrustError(Texts::NotPublishable(shown, Texts::Reason::NotAPlainFile()));
        if (entry.Path.contains('\\'))
            throw ETrustError(Texts::NotPublishable(shown, Texts::Reason::BackslashInName()));
        bool leaves = false;
        if (!ValidUtf8(entry.Path))
            throw ETrustError(Texts::NotPublishable(shown, Texts::Reason::NotUtf8()));
        if (const std::optional<QString> problem = PathProblem(entry.Path, leaves))
            throw ETrustError(Texts::NotPublishable(shown, *problem));
        paths.push_back(entry.Path);
    }
    // Uses QByteArray's byte order, the same comparison ParseManifest checks.
    std::sort(paths.begin(), paths.end());

    Platform::TFilesBelow files(folder);
    QByteArray manifest;
    for (const QByteArray& path : paths) {
        const QString shown = folder + QLatin1Char('/') + QString::fromUtf8(path);
        TManifestEntry entry;
        entry.Path = path;
        crypto_generichash_state state;
        crypto_generichash_init(&state, nullptr, 0, entry.Hash.size());
        Platform::FileIdentity identity;
        QString error;
        const Platform::TEntryKind kind = files.Read(
            path, identity,
            [&](const char* data, size_t size) {
                crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(data), size);
                // The size is counted from the bytes hashed rather than taken from a stat, so the
                // size and hash on a line describe the same bytes.
                entry.Size += static_cast<qint64>(size);
                return true;
            },
            error);
        // An entry that is not a plain file when read fails the build; when there is no error
        // text, the reason given is that it is not a plain file.
        if (kind != Platform::TEntryKind::Regular)
            throw ETrustError(
                Texts::FileUnreadable(shown, error.isEmpty() ? Texts::Reason::NotAPlainFile() : error));
        crypto_generichash_final(&state, entry.Hash.data(), entry.Hash.size());
        manifest += ManifestLine(entry);
    }
    return manifest;
}

} // namespace Trust
