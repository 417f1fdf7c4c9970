/*
 * Checks an application folder's files against its manifest and reuses cached hashes where it can.
 * CheckListedFiles splits the sorted manifest into up to four contiguous runs and gives each to
 * CheckPart, on its own thread or on the calling one. It then merges the results in manifest
 * order, so Verified stays sorted by path like the cache it replaces.
 */
#include "FolderCheck.h"

#include "TrustTexts.h"

#include "FilesBelow.h"

#include <algorithm>
#include <sodium.h>
#include <system_error>
#include <thread>

namespace Trust {

namespace {

// The cache's record of path, looked for from `from` on: the manifest and the cache are both sorted by
// path, so each part walks the cache once. from moves past the paths before this one.
const TVerifiedFile* Cached(const std::vector<TVerifiedFile>& cache,
                            std::vector<TVerifiedFile>::const_iterator& from, const QByteArray& path) {
    // Both walks only move forward, so within a part the cache is scanned at most once, however
    // many files the part lists.
    while (from != cache.end() && from->Path < path)
        ++from;
    return from != cache.end() && from->Path == path ? &*from : nullptr;
}

void CheckPart(const QString& folder, const TManifestEntry* begin, const TManifestEntry* end,
               const std::vector<TVerifiedFile>& cache, TFolderCheck& check) {
    Platform::TFilesBelow files(folder);
    check.Verified.reserve(static_cast<size_t>(end - begin));
    // Each part starts its cache walk at its own first path, found by binary search, rather than
    // at the front of the cache.
    auto cached =
        begin == end
            ? cache.end()
            : std::lower_bound(cache.begin(), cache.end(), begin->Path,
                               [](const TVerifiedFile& f, const QByteArray& p) { return f.Path < p; });
    for (const TManifestEntry* at = begin; at != end; ++at) {
        const TManifestEntry& listed = *at;
        const auto shown = [&]() -> QString {
            return folder + QLatin1Char('/') + QString::fromUtf8(listed.Path);
        };
        Platform::FileIdentity identity;
        const Platform::TEntryKind kind = files.Stat(listed.Path, identity);
        if (kind == Platform::TEntryKind::Missing) {
            check.Problems << Texts::FileMissing(shown());
            continue;
        }
        // A non-regular entry, or a stat size other than the listed one, is reported as changed
        // without reading a byte.
        if (kind != Platform::TEntryKind::Regular || identity.Size != listed.Size) {
            check.Problems << Texts::FileChanged(shown());
            continue;
        }
        const TVerifiedFile* known = Cached(cache, cached, listed.Path);
        // A cached record counts only while the file's identity and the listed hash are both
        // unchanged; the file is then not read.
        if (known && known->Identity == identity && known->Hash == listed.Hash) {
            check.Verified.push_back(*known);
            continue;
        }
        crypto_generichash_state state;
        crypto_generichash_init(&state, nullptr, 0, listed.Hash.size());
        qint64 read = 0;
        QString error;
        const Platform::TEntryKind readKind = files.Read(
            listed.Path, identity,
            [&](const char* data, size_t size) {
                crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(data), size);
                read += static_cast<qint64>(size);
                // Answers false once more bytes than listed have arrived; a file that grew since
                // the stat then fails the size comparison below.
                return read <= listed.Size;
            },
            error);
        if (readKind == Platform::TEntryKind::Missing) {
            check.Problems << Texts::FileMissing(shown());
            continue;
        }
        // A failed read that comes with an error text is reported as unreadable; one without a
        // text falls through and is reported as changed.
        if (readKind != Platform::TEntryKind::Regular && !error.isEmpty()) {
            check.Problems << Texts::FileUnreadable(shown(), error);
            continue;
        }
        THash hash{};
        crypto_generichash_final(&state, hash.data(), hash.size());
        if (readKind != Platform::TEntryKind::Regular || read != listed.Size || hash != listed.Hash) {
            check.Problems << Texts::FileChanged(shown());
            continue;
        }
        // The identity from this check is kept with the new hash, so the next check can skip this
        // file.
        check.Verified.push_back({listed.Path, identity, hash});
        check.CacheChanged = true;
    }
}

// Below this many files one part is quicker than starting threads.
constexpr size_t FilesPerPart = 256;
constexpr unsigned MaxParts = 4;

} // namespace

TFolderCheck CheckListedFiles(const QString& folder, const std::vector<TManifestEntry>& manifest,
                              const std::vector<TVerifiedFile>& cache) {
    // Hashing is what takes long, and a machine reads and hashes faster with each core on its own files.
    const size_t parts = std::clamp<size_t>(
        std::min<size_t>(manifest.size() / FilesPerPart, std::max(1u, std::thread::hardware_concurrency())),
        1, MaxParts);
    std::vector<TFolderCheck> results(parts);
    const auto checkPart = [&](size_t part) {
        const TManifestEntry* first = manifest.data();
        // Part p covers [p·n/parts, (p+1)·n/parts), so with n = 1000 and three parts the runs are
        // 0–333, 333–666 and 666–1000: disjoint, and together the whole manifest.
        CheckPart(folder, first + part * manifest.size() / parts,
                  first + (part + 1) * manifest.size() / parts, cache, results[part]);
    };
    std::vector<std::thread> threads;
    // Each part writes only its own results slot, so no locking is needed; part 0 is left for the
    // calling thread.
    for (size_t part = 1; part < parts; ++part) {
        try {
            threads.emplace_back(checkPart, part);
        } catch (const std::system_error&) {
            checkPart(part); // no thread to be had: this one does the part itself
        }
    }
    checkPart(0);
    for (std::thread& thread : threads)
        thread.join();

    TFolderCheck check = std::move(results[0]);
    // Merging in part order keeps Verified sorted by path, as the next call's cache must be.
    for (size_t part = 1; part < parts; ++part) {
        check.Problems += results[part].Problems;
        check.Verified.insert(check.Verified.end(), std::make_move_iterator(results[part].Verified.begin()),
                              std::make_move_iterator(results[part].Verified.end()));
        check.CacheChanged = check.CacheChanged || results[part].CacheChanged;
    }
    // Fewer records than the cache held, for instance for files no longer listed or now failing,
    // also means the records must be rewritten.
    if (check.Verified.size() != cache.size())
        check.CacheChanged = true;
    return check;
}

} // namespace Trust
