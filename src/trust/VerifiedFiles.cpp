/*
 * Keeps one text file per application folder that caches file identities and hashes, and reads it
 * back only when every byte matches the layout Save writes. FileFor names that file by hashing the
 * cleaned folder path. Save writes a header line, a manifest line and one line per file. Load
 * parses the same layout through ReadIdentity and ReadNumber, and rejects the whole file at the
 * first deviation, so the two line layouts must change together.
 */
#include "VerifiedFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace Trust {

namespace {

const QString FolderName = QStringLiteral("provjerene_datoteke");
// Load accepts only files that begin with exactly this line; any other first line gives an empty
// cache.
const QByteArray Header = QByteArrayLiteral("orvelan verified files 2\n");
constexpr qint64 MaxFileSize = 256 * 1024 * 1024;

// A decimal number up to the next blank; false when there is none.
template <typename T> bool ReadNumber(const QByteArray& bytes, qsizetype& at, qsizetype end, T& value) {
    const qsizetype start = at;
    bool negative = false;
    if (at < end && bytes[at] == '-') {
        negative = true;
        ++at;
    }
    unsigned long long magnitude = 0;
    while (at < end && bytes[at] >= '0' && bytes[at] <= '9' && at - start < 20)
        magnitude = magnitude * 10 + static_cast<unsigned long long>(bytes[at++] - '0');
    if (at == start + (negative ? 1 : 0) || at >= end || bytes[at] != ' ')
        return false;
    ++at;
    value = negative ? static_cast<T>(-static_cast<long long>(magnitude)) : static_cast<T>(magnitude);
    return true;
}

// device inode size modified changed, each followed by a blank.
bool ReadIdentity(const QByteArray& bytes, qsizetype& at, qsizetype end, Platform::FileIdentity& id) {
    return ReadNumber(bytes, at, end, id.Device) && ReadNumber(bytes, at, end, id.Number) &&
           ReadNumber(bytes, at, end, id.Size) && ReadNumber(bytes, at, end, id.Modified) &&
           ReadNumber(bytes, at, end, id.Changed);
}

// Each number ends with a blank, so the hash can follow directly and Load's ReadIdentity finds the
// blank it requires.
QByteArray IdentityText(const Platform::FileIdentity& id) {
    return QByteArray::number(id.Device) + ' ' + QByteArray::number(id.Number) + ' ' +
           QByteArray::number(id.Size) + ' ' + QByteArray::number(id.Modified) + ' ' +
           QByteArray::number(id.Changed) + ' ';
}

QByteArray HashText(const THash& hash) {
    return QByteArray(reinterpret_cast<const char*>(hash.data()), static_cast<qsizetype>(hash.size()))
        .toHex();
}

} // namespace

QString TVerifiedFiles::FolderFor(const QString& userSettingsFile) {
    if (userSettingsFile.isEmpty())
        return {};
    return QFileInfo(userSettingsFile).absolutePath() + QLatin1Char('/') + FolderName;
}

QString TVerifiedFiles::FileFor(const QString& userSettingsFile, const QString& folder) {
    if (userSettingsFile.isEmpty())
        return {};
    // Cleaning first makes "/opt/app/" and "/opt/app" share one cache file; the name is the first
    // 32 hex digits of the path's SHA-256.
    const QByteArray key = QDir::cleanPath(folder).toUtf8();
    return FolderFor(userSettingsFile) + QLatin1Char('/') +
           QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32));
}

TVerifiedFolder TVerifiedFiles::Load(const QString& file) {
    QFile in(file);
    if (file.isEmpty() || !in.open(QIODevice::ReadOnly) || in.size() > MaxFileSize)
        return {};
    const QByteArray bytes = in.readAll();
    if (!bytes.startsWith(Header))
        return {};
    TVerifiedFolder folder;
    // The manifest line: "complete" or "incomplete", then the manifest's identity and the signature's hash.
    qsizetype at = Header.size();
    qsizetype end = bytes.indexOf('\n', at);
    const QByteArrayView complete("complete ");
    const QByteArrayView incomplete("incomplete ");
    if (end < 0)
        return {};
    const QByteArrayView rest = QByteArrayView(bytes).sliced(at);
    if (rest.startsWith(complete)) {
        folder.Complete = true;
        at += complete.size();
    } else if (rest.startsWith(incomplete)) {
        at += incomplete.size();
    } else {
        return {};
    }
    // After the identity, exactly 64 characters must remain before the newline, and all of them go
    // to DecodeHash.
    if (!ReadIdentity(bytes, at, end, folder.Manifest) || end - at != 64 ||
        !DecodeHash(bytes.constData() + at, folder.Signature))
        return {};
    at = end + 1;
    // Each file: device inode size modified changed hash path
    while (at < bytes.size()) {
        end = bytes.indexOf('\n', at);
        if (end < 0)
            return {};
        TVerifiedFile entry;
        // A file line needs at least 66 characters after the identity: 64 for the hash, a blank,
        // and a path of one byte or more.
        if (!ReadIdentity(bytes, at, end, entry.Identity) || end - at < 66 || bytes[at + 64] != ' ' ||
            !DecodeHash(bytes.constData() + at, entry.Hash))
            return {};
        entry.Path = bytes.mid(at + 65, end - at - 65);
        // Paths must rise strictly, so a duplicate or out-of-order path rejects the whole file.
        if (!folder.Files.empty() && !(folder.Files.back().Path < entry.Path))
            return {};
        folder.Files.push_back(std::move(entry));
        at = end + 1;
    }
    return folder;
}

bool TVerifiedFiles::Save(const QString& file, const TVerifiedFolder& folder) {
    if (file.isEmpty() || !QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    QByteArray bytes = Header;
    bytes.reserve(static_cast<qsizetype>(folder.Files.size()) * 160);
    bytes += (folder.Complete ? "complete " : "incomplete ") + IdentityText(folder.Manifest) +
             HashText(folder.Signature) + '\n';
    // Nothing here sorts: Files must already be in strictly rising path order, or the next Load
    // returns an empty cache.
    for (const TVerifiedFile& f : folder.Files)
        bytes += IdentityText(f.Identity) + HashText(f.Hash) + ' ' + f.Path + '\n';
    QSaveFile out(file);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit();
}

} // namespace Trust
