#include "VerifiedFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace Trust {

namespace {

const QString FolderName = QStringLiteral("provjerene_datoteke");
const QByteArray Header = QByteArrayLiteral("orvelan verified files 1\n");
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

} // namespace

QString TVerifiedFiles::FileFor(const QString& userSettingsFile, const QString& folder) {
    if (userSettingsFile.isEmpty())
        return {};
    const QByteArray key = QDir::cleanPath(folder).toUtf8();
    return QFileInfo(userSettingsFile).absolutePath() + QLatin1Char('/') + FolderName + QLatin1Char('/') +
           QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32));
}

std::vector<TVerifiedFile> TVerifiedFiles::Load(const QString& file) {
    std::vector<TVerifiedFile> files;
    QFile in(file);
    if (file.isEmpty() || !in.open(QIODevice::ReadOnly) || in.size() > MaxFileSize)
        return files;
    const QByteArray bytes = in.readAll();
    if (!bytes.startsWith(Header))
        return files;
    // Each line: device inode size modified changed hash path
    qsizetype at = Header.size();
    while (at < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', at);
        if (end < 0)
            return {};
        TVerifiedFile entry;
        Platform::FileIdentity& id = entry.Identity;
        if (!ReadNumber(bytes, at, end, id.Device) || !ReadNumber(bytes, at, end, id.Number) ||
            !ReadNumber(bytes, at, end, id.Size) || !ReadNumber(bytes, at, end, id.Modified) ||
            !ReadNumber(bytes, at, end, id.Changed) || end - at < 66 || bytes[at + 64] != ' ')
            return {};
        if (!DecodeHash(bytes.constData() + at, entry.Hash))
            return {};
        entry.Path = bytes.mid(at + 65, end - at - 65);
        if (!files.empty() && !(files.back().Path < entry.Path))
            return {};
        files.push_back(std::move(entry));
        at = end + 1;
    }
    return files;
}

bool TVerifiedFiles::Save(const QString& file, const std::vector<TVerifiedFile>& files) {
    if (file.isEmpty() || !QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    QByteArray bytes = Header;
    bytes.reserve(static_cast<qsizetype>(files.size()) * 160);
    for (const TVerifiedFile& f : files) {
        const Platform::FileIdentity& id = f.Identity;
        bytes += QByteArray::number(id.Device) + ' ' + QByteArray::number(id.Number) + ' ' +
                 QByteArray::number(id.Size) + ' ' + QByteArray::number(id.Modified) + ' ' +
                 QByteArray::number(id.Changed) + ' ' +
                 QByteArray(reinterpret_cast<const char*>(f.Hash.data()), 32).toHex() + ' ' + f.Path + '\n';
    }
    QSaveFile out(file);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit();
}

} // namespace Trust
