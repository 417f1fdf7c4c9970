/*
 * Turns the minisign key beside the executable into a TTrust that checks catalogue files and
 * installed application folders. Load parses the key and returns a TKeyTrust, or null when no key
 * is there. Both checks take the same steps: read and parse the signature, verify it over the
 * signed bytes, take the version from the trusted comment, refuse one below the highest accepted,
 * and record the version only after every other test has passed. For folders, a cache of verified
 * files, kept in a file beside the settings or in memory, lets an unchanged manifest and signature
 * skip verification.
 */
#include "Trust.h"

#include "AcceptedVersions.h"
#include "CatalogueHashCache.h"
#include "FilesBelow.h"
#include "FolderCheck.h"
#include "Manifest.h"
#include "Minisign.h"
#include "TrustTexts.h"
#include "VerifiedFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <map>
#include <sodium.h>

namespace Trust {

QString SignatureFileOf(const QString& signedFile) {
    // The suffix goes on the whole name: "cat.txt" gives "cat.txt.minisig".
    return signedFile + QStringLiteral(".minisig");
}

TTrust::~TTrust() = default;

namespace {

// Only a plain file is opened: a pipe the server put in a file's place would hold the reader up for good.
void RefuseAllButPlainFile(const QString& path) {
    // QFileInfo::isFile follows symbolic links, so a link to a regular file passes, while a pipe,
    // device or folder is refused.
    if (!QFileInfo(path).isFile())
        throw ETrustError(Texts::FileUnreadable(path, Texts::Reason::NotAPlainFile()));
}

// The whole of a small file, or nullopt when it is not there; raises when it is there but cannot be read or
// is larger than limit.
std::optional<QByteArray> ReadSmallFile(const QString& path, qint64 limit,
                                        const std::function<QString()>& tooLarge) {
    QFile file(path);
    // QFile::exists reports a dangling link as absent, so such a link counts as missing.
    if (!file.exists())
        return std::nullopt;
    RefuseAllButPlainFile(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ETrustError(Texts::FileUnreadable(path, file.errorString()));
    // Reading one byte beyond the limit reveals an oversized file without reading all of it: with
    // the 16 KiB signature limit, up to 16385 bytes are read, and 16385 means too large.
    QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit)
        throw ETrustError(tooLarge());
    if (file.error() != QFileDevice::NoError)
        throw ETrustError(Texts::FileUnreadable(path, file.errorString()));
    return bytes;
}

class TKeyTrust : public TTrust {
public:
    // FUserSettingsFile is declared before FVersions and FCatalogueHashes, and members are
    // initialised in declaration order, so it is ready when they are built from it. Moving those
    // fields above it would hand them an unconstructed string.
    TKeyTrust(TPublicKey key, QString keyFile, QString userSettingsFile)
        : FKey(key), FKeyFile(std::move(keyFile)), FUserSettingsFile(std::move(userSettingsFile)),
          FVersions(TAcceptedVersions::FileBeside(FUserSettingsFile)), FCatalogueHashes(FUserSettingsFile) {}

    void CheckCatalogue(const QString& catalogueFile, const QString& signatureFile,
                        const QString& catalogueKey) override {
        // The signature is read and parsed before the catalogue is opened, so a missing or
        // malformed signature is reported even when the catalogue itself is absent.
        const std::optional<QByteArray> signatureBytes =
            ReadSmallFile(signatureFile, MaxSignatureFileSize,
                          [&] { return Texts::SignatureMalformed(signatureFile, Texts::Reason::TooLong()); });
        if (!signatureBytes)
            throw ETrustError(Texts::SignatureMissing(catalogueFile, signatureFile));
        const TSignature signature = ParseSignature(*signatureBytes, signatureFile);

        QFile file(catalogueFile);
        if (!file.exists())
            throw ETrustError(Texts::FileMissing(catalogueFile));
        RefuseAllButPlainFile(catalogueFile);
        if (!file.open(QIODevice::ReadOnly))
            throw ETrustError(Texts::FileUnreadable(catalogueFile, file.errorString()));
        // Verify runs before VersionOf, so the version only ever comes from an authentic trusted
        // comment.
        Verify(FKey, signature, SignedMessageOf(file, catalogueFile, signature.Prehashed, catalogueKey),
               catalogueFile, FKeyFile);
        const std::uint64_t version = VersionOf(signature.TrustedComment, catalogueFile);
        // RefuseOlder refuses only a lower version, so checking the same catalogue again passes
        // and records the same number again.
        RefuseOlder(TAcceptedVersions::TKind::Catalogue, catalogueKey, version, catalogueFile);
        FVersions.Record(TAcceptedVersions::TKind::Catalogue, catalogueKey, version);
    }

    void CheckApplication(const QString& folderPath, const QString& program) override {
        // The folder path is made absolute and cleaned so the same folder always gives the same
        // key for versions and the memory cache. RefuseUnlistedProgram also compares against it as
        // a prefix.
        const QString folder = QDir::cleanPath(QDir::current().absoluteFilePath(folderPath));
        const QString manifestFile = folder + QLatin1Char('/') + ManifestFileName;
        const QString signatureFile = SignatureFileOf(manifestFile);
        Platform::TFilesBelow files(folder);

        Platform::FileIdentity manifestIdentity;
        // The manifest's identity is taken first, to be compared with the one the cache stored.
        const Platform::TEntryKind manifestKind = files.Stat(ManifestFileName.toUtf8(), manifestIdentity);
        if (manifestKind == Platform::TEntryKind::Missing)
            throw ETrustError(Texts::ManifestMissing(folder, manifestFile));
        if (manifestKind != Platform::TEntryKind::Regular)
            throw ETrustError(Texts::FileUnreadable(manifestFile, Texts::Reason::NotAPlainFile()));
        const QByteArray signatureBytes = ReadBelow(
            files, SignatureFileOf(ManifestFileName), signatureFile, MaxSignatureFileSize, nullptr,
            [&] { return Texts::SignatureMalformed(signatureFile, Texts::Reason::TooLong()); },
            [&] { return Texts::SignatureMissing(manifestFile, signatureFile); });
        const TSignature signature = ParseSignature(signatureBytes, signatureFile);
        // This is an unkeyed BLAKE2b-256 hash of the raw signature file. The cache stores it, so
        // any new signature forces a full check, even when the manifest is unchanged.
        THash signatureHash{};
        crypto_generichash(signatureHash.data(), signatureHash.size(),
                           reinterpret_cast<const unsigned char*>(signatureBytes.constData()),
                           static_cast<unsigned long long>(signatureBytes.size()), nullptr, 0);

        const QString cacheFile = TVerifiedFiles::FileFor(FUserSettingsFile, folder);
        // Without a cache file the in-memory map is used, and operator[] adds a default entry for
        // a folder not seen before.
        const TVerifiedFolder cache =
            cacheFile.isEmpty() ? FMemoryCache[folder] : TVerifiedFiles::Load(cacheFile);
        std::vector<TManifestEntry> manifest;
        std::uint64_t version = 0;
        // The manifest and signature a complete check verified, untouched since: the cache lists the files.
        const bool verifiedBefore =
            cache.Complete && cache.Manifest == manifestIdentity && cache.Signature == signatureHash;
        if (verifiedBefore) {
            // The signature is not verified again here, because its bytes hash to those a complete
            // check verified. The version is still tested, since a later check may have accepted a
            // higher one.
            version = VersionOf(signature.TrustedComment, manifestFile);
            RefuseOlder(TAcceptedVersions::TKind::Folder, folder, version, manifestFile);
            // The manifest is rebuilt from the cache, with each file's size taken from its stored
            // identity.
            manifest.reserve(cache.Files.size());
            for (const TVerifiedFile& f : cache.Files)
                manifest.push_back({f.Hash, f.Identity.Size, f.Path});
        } else {
            // Read once, without following a link: what was verified is what is parsed.
            const QByteArray manifestBytes = ReadBelow(
                files, ManifestFileName, manifestFile, MaxManifestSize, &manifestIdentity,
                [&] { return Texts::FileTooLarge(manifestFile); },
                [&] { return Texts::ManifestMissing(folder, manifestFile); });
            TSignedMessage message(signature.Prehashed);
            if (!message.Add(manifestBytes.constData(), static_cast<size_t>(manifestBytes.size())))
                throw ETrustError(Texts::FileTooLarge(manifestFile));
            Verify(FKey, signature, message.Finish(), manifestFile, FKeyFile);
            version = VersionOf(signature.TrustedComment, manifestFile);
            RefuseOlder(TAcceptedVersions::TKind::Folder, folder, version, manifestFile);
            // Parsing waits until the signature and version hold, so a manifest without a valid
            // signature is never parsed.
            manifest = ParseManifest(manifestBytes, manifestFile);
        }

        RefuseUnlistedProgram(folder, program, manifest, manifestFile);
        // The cached file list goes to CheckListedFiles; its Verified list and CacheChanged flag
        // feed the cache update below.
        TFolderCheck check = CheckListedFiles(folder, manifest, cache.Files);
        // The cache is written whether or not problems were found, whenever the check changed it
        // or the manifest was verified afresh; the saved entry records whether the problem list
        // was empty.
        if (check.CacheChanged || !verifiedBefore) {
            TVerifiedFolder verified{check.Problems.isEmpty(), manifestIdentity, signatureHash,
                                     std::move(check.Verified)};
            if (cacheFile.isEmpty())
                FMemoryCache[folder] = std::move(verified);
            else
                TVerifiedFiles::Save(cacheFile, verified);
        }
        if (!check.Problems.isEmpty()) {
            // Only the first problem is shown in full, followed by the count of the rest: three
            // problems give the first message and the number 2.
            QString text = check.Problems.first();
            if (check.Problems.size() > 1)
                text += QStringLiteral(" Neispravnih datoteka ima još %1.").arg(check.Problems.size() - 1);
            throw ETrustError(text);
        }
        // The version is recorded only after every listed file passed, so a folder that failed
        // keeps the version accepted before.
        FVersions.Record(TAcceptedVersions::TKind::Folder, folder, version);
    }

private:
    // What the catalogue's signature signs. The prehashed form signs the file's hash, which the cache gives
    // while the file's identity is the one it was computed from; the legacy form signs the bytes themselves.
    QByteArray SignedMessageOf(QFile& file, const QString& catalogueFile, bool prehashed,
                               const QString& catalogueKey) {
        // This time is taken before the file's identity and contents are read, and is stored with
        // the hash.
        const qint64 hashingBegan = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count();
        // The identity of the open handle is the key the kept hash is looked up by. Only prehashed
        // signatures use that cache, since the legacy form needs the bytes themselves.
        const Platform::FileIdentity opened = Platform::IdentityOf(file.handle());
        if (prehashed)
            if (std::optional<QByteArray> kept = FCatalogueHashes.Find(catalogueKey, opened))
                return *kept;
        TSignedMessage message(prehashed);
        QByteArray buffer(256 * 1024, Qt::Uninitialized);
        // The file is read in 256 KiB pieces until end of file; a negative count is a read error.
        for (;;) {
            const qint64 got = file.read(buffer.data(), buffer.size());
            if (got < 0)
                throw ETrustError(Texts::FileUnreadable(catalogueFile, file.errorString()));
            if (got == 0)
                break;
            if (!message.Add(buffer.constData(), static_cast<size_t>(got)))
                throw ETrustError(Texts::FileTooLarge(catalogueFile));
        }
        QByteArray signedMessage = message.Finish();
        // The cache gets both the identity at opening and the one after reading.
        if (prehashed)
            FCatalogueHashes.Keep(catalogueKey, opened, Platform::IdentityOf(file.handle()), signedMessage,
                                  hashingBegan);
        return signedMessage;
    }

    // A program inside the folder runs only as the publisher signed it: one the manifest does not list may
    // have been put there by anyone who could write to the folder or change the transfer.
    static void RefuseUnlistedProgram(const QString& folder, const QString& program,
                                      const std::vector<TManifestEntry>& manifest, const QString& manifestFile) {
        if (program.isEmpty())
            return;
        const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(program));
        // A program outside the folder is not checked. The added slash keeps "/apps/x2/run" from
        // counting as inside "/apps/x".
        if (!path.startsWith(folder + QLatin1Char('/')))
            return;
        // The path below the folder, in UTF-8, must equal a manifest path byte for byte.
        const QByteArray relative = path.mid(folder.size() + 1).toUtf8();
        const bool listed = std::any_of(manifest.begin(), manifest.end(),
                                        [&](const TManifestEntry& entry) { return entry.Path == relative; });
        if (!listed)
            throw ETrustError(Texts::ProgramNotListed(path, manifestFile));
    }

    // The whole of a small file below the folder; identity, when given, gets that of the file read.
    static QByteArray ReadBelow(Platform::TFilesBelow& files, const QString& name, const QString& shown,
                                qint64 limit, Platform::FileIdentity* identityRead,
                                const std::function<QString()>& tooLarge,
                                const std::function<QString()>& missing) {
        QByteArray bytes;
        Platform::FileIdentity identity;
        QString error;
        const Platform::TEntryKind kind = files.Read(
            name.toUtf8(), identity,
            [&](const char* data, size_t size) {
                // Each piece is cut to limit + 1 bytes, and the callback returns false once more
                // than limit bytes are held; the size test below refuses such a file.
                bytes.append(data,
                             static_cast<qsizetype>(std::min<size_t>(size, static_cast<size_t>(limit + 1))));
                return bytes.size() <= limit;
            },
            error);
        if (kind == Platform::TEntryKind::Missing)
            throw ETrustError(missing());
        // Read's own error text is shown when it gave one; otherwise the entry is something other
        // than a regular file.
        if (kind != Platform::TEntryKind::Regular)
            throw ETrustError(
                Texts::FileUnreadable(shown, error.isEmpty() ? Texts::Reason::NotAPlainFile() : error));
        if (bytes.size() > limit)
            throw ETrustError(tooLarge());
        // identityRead is written only on success, with the identity of the file actually read.
        if (identityRead)
            *identityRead = identity;
        return bytes;
    }

    void RefuseOlder(TAcceptedVersions::TKind kind, const QString& key, std::uint64_t version,
                     const QString& signedFile) {
        // Only a strictly lower version is refused: with 5 accepted, 4 fails and 5 or 6 pass.
        const std::uint64_t accepted = FVersions.Highest(kind, key);
        if (version < accepted)
            throw ETrustError(
                Texts::OlderVersion(QString::number(version), signedFile, QString::number(accepted)));
    }

    TPublicKey FKey;
    QString FKeyFile;
    QString FUserSettingsFile;
    TAcceptedVersions FVersions;
    TCatalogueHashCache FCatalogueHashes;
    // Without a settings file the cache of verified files lives as long as this object.
    std::map<QString, TVerifiedFolder> FMemoryCache;
};

} // namespace

std::unique_ptr<TTrust> TTrust::Load(const QString& executableDir, const QString& userSettingsFile) {
    const QString keyFile = QDir(executableDir).filePath(RootFileName);
    const QFileInfo info(keyFile);
    // A symbolic link counts as present even when it dangles, so it reaches the isFile test and is
    // refused rather than turning trust off.
    if (!info.exists() && !info.isSymLink())
        return nullptr;
    // libsodium is started only when trust is on, and before any key or hash work.
    InitialiseSodium();
    if (!info.isFile())
        throw ETrustError(Texts::KeyUnreadable(keyFile, Texts::Reason::NotAPlainFile()));
    QFile file(keyFile);
    if (!file.open(QIODevice::ReadOnly))
        throw ETrustError(Texts::KeyUnreadable(keyFile, file.errorString()));
    // One byte beyond MaxKeyFileSize is read so that ParsePublicKey's size test can see an
    // oversized key.
    const QByteArray bytes = file.read(MaxKeyFileSize + 1);
    if (file.error() != QFileDevice::NoError)
        throw ETrustError(Texts::KeyUnreadable(keyFile, file.errorString()));
    return std::make_unique<TKeyTrust>(ParsePublicKey(bytes, keyFile), keyFile, userSettingsFile);
}

} // namespace Trust
