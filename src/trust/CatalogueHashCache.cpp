#include "CatalogueHashCache.h"

#include "VerifiedFiles.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <iterator>
#include <sodium.h>

namespace Trust {

namespace {

const QByteArray Header = QByteArrayLiteral("orvelan catalogue hash 1\n");
// The header, the key (a path) and one line of numbers: anything longer is not a file this class wrote.
constexpr qint64 MaxFileSize = 64 * 1024;
constexpr qsizetype HashSize = crypto_generichash_BYTES_MAX;

// The whole file: the header, the catalogue's key percent-encoded, then "device inode size modified changed
// hash" with the hash in lower-case hex.
QByteArray FileText(const QString& catalogueKey, const Platform::FileIdentity& id, const QByteArray& hash) {
    return Header + catalogueKey.toUtf8().toPercentEncoding() + '\n' + QByteArray::number(id.Device) + ' ' +
           QByteArray::number(id.Number) + ' ' + QByteArray::number(id.Size) + ' ' +
           QByteArray::number(id.Modified) + ' ' + QByteArray::number(id.Changed) + ' ' + hash.toHex() + '\n';
}

// What a file holds for catalogueKey; nothing unless it is exactly the text FileText writes for that key.
std::optional<std::pair<Platform::FileIdentity, QByteArray>> Parse(const QByteArray& bytes,
                                                                   const QString& catalogueKey) {
    const QList<QByteArray> lines = bytes.split('\n');
    if (lines.size() != 4)
        return std::nullopt;
    const QList<QByteArray> fields = lines[2].split(' ');
    if (fields.size() != 6)
        return std::nullopt;
    Platform::FileIdentity id;
    bool ok[5] = {};
    id.Device = fields[0].toULongLong(&ok[0]);
    id.Number = fields[1].toULongLong(&ok[1]);
    id.Size = fields[2].toLongLong(&ok[2]);
    id.Modified = fields[3].toLongLong(&ok[3]);
    id.Changed = fields[4].toLongLong(&ok[4]);
    const QByteArray hash = QByteArray::fromHex(fields[5]);
    if (!std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; }) || hash.size() != HashSize ||
        id.Size < 0)
        return std::nullopt;
    // Read back as it would be written: no other spelling of a number or the hash, no other key.
    if (FileText(catalogueKey, id, hash) != bytes)
        return std::nullopt;
    return std::make_pair(id, hash);
}

} // namespace

TCatalogueHashCache::TCatalogueHashCache(QString userSettingsFile)
    : FUserSettingsFile(std::move(userSettingsFile)) {}

QString TCatalogueHashCache::FileFor(const QString& userSettingsFile, const QString& catalogueKey) {
    const QString folder = TVerifiedFiles::FolderFor(userSettingsFile);
    if (folder.isEmpty())
        return {};
    const QByteArray digest = QCryptographicHash::hash(catalogueKey.toUtf8(), QCryptographicHash::Sha256);
    return folder + QStringLiteral("/katalog-") + QString::fromLatin1(digest.toHex().left(32));
}

std::optional<QByteArray> TCatalogueHashCache::Find(const QString& catalogueKey,
                                                    const Platform::FileIdentity& identity) const {
    if (identity.Size < 0)
        return std::nullopt;
    const QString file = FileFor(FUserSettingsFile, catalogueKey);
    if (file.isEmpty()) {
        const auto kept = FMemory.find(catalogueKey);
        if (kept == FMemory.end() || !(kept->second.Identity == identity))
            return std::nullopt;
        return kept->second.Hash;
    }
    // Only a plain file is opened: a pipe in its place would hold the check up for good.
    QFile in(file);
    if (!QFileInfo(file).isFile() || !in.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = in.read(MaxFileSize + 1);
    if (bytes.size() > MaxFileSize || in.error() != QFileDevice::NoError)
        return std::nullopt;
    const auto kept = Parse(bytes, catalogueKey);
    if (!kept || !(kept->first == identity))
        return std::nullopt;
    return kept->second;
}

void TCatalogueHashCache::Keep(const QString& catalogueKey, const Platform::FileIdentity& opened,
                               const Platform::FileIdentity& afterReading, const QByteArray& hash,
                               qint64 hashingBegan) {
    if (opened.Size < 0 || !(opened == afterReading) || hash.size() != HashSize ||
        opened.Changed > hashingBegan - SettledAfterNs)
        return;
    const QString file = FileFor(FUserSettingsFile, catalogueKey);
    if (file.isEmpty()) {
        FMemory[catalogueKey] = {opened, hash};
        return;
    }
    if (!Platform::MakePrivateFolder(QFileInfo(file).absolutePath()))
        return;
    const QByteArray bytes = FileText(catalogueKey, opened, hash);
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) ||
        !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return;
    if (out.write(bytes) == bytes.size())
        out.commit();
}

} // namespace Trust
