#include "FolderCheck.h"

#include "TrustTexts.h"

#include <algorithm>
#include <sodium.h>

namespace Trust {

namespace {

const TVerifiedFile* Cached(const std::vector<TVerifiedFile>& cache, const QByteArray& path) {
    const auto found = std::lower_bound(cache.begin(), cache.end(), path,
                                        [](const TVerifiedFile& f, const QByteArray& p) { return f.Path < p; });
    return found != cache.end() && found->Path == path ? &*found : nullptr;
}

} // namespace

TFolderCheck CheckListedFiles(Platform::TFilesBelow& files, const QString& folder,
                              const std::vector<TManifestEntry>& manifest,
                              const std::vector<TVerifiedFile>& cache) {
    TFolderCheck check;
    check.Verified.reserve(manifest.size());
    for (const TManifestEntry& listed : manifest) {
        const auto shown = [&]() -> QString { return folder + QLatin1Char('/') + QString::fromUtf8(listed.Path); };
        Platform::FileIdentity identity;
        const Platform::TEntryKind kind = files.Stat(listed.Path, identity);
        if (kind == Platform::TEntryKind::Missing) {
            check.Problems << Texts::FileMissing(shown());
            continue;
        }
        if (kind != Platform::TEntryKind::Regular || identity.Size != listed.Size) {
            check.Problems << Texts::FileChanged(shown());
            continue;
        }
        const TVerifiedFile* known = Cached(cache, listed.Path);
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
                return read <= listed.Size;
            },
            error);
        if (readKind == Platform::TEntryKind::Missing) {
            check.Problems << Texts::FileMissing(shown());
            continue;
        }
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
        check.Verified.push_back({listed.Path, identity, hash});
        check.CacheChanged = true;
    }
    if (check.Verified.size() != cache.size())
        check.CacheChanged = true;
    return check;
}

} // namespace Trust
