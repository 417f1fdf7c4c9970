/*
 * Reads and writes small JSON records: Beside places one in the settings file's folder, Read
 * returns its top-level object or nothing, and Write replaces the whole file through QSaveFile, so
 * a failed write leaves the old file as it was.
 */
#include "UserRecordFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

namespace UserRecordFile {

namespace {
// The files are the program's own; one larger than this is not one it wrote.
constexpr qint64 MaxFileSize = 16 * 1024 * 1024;
} // namespace

QString Beside(const QString& userSettingsFile, const QString& name) {
    if (userSettingsFile.isEmpty())
        return {};
    return QFileInfo(userSettingsFile).absolutePath() + QLatin1Char('/') + name;
}

std::optional<QJsonObject> Read(const QString& file) {
    if (file.isEmpty())
        return std::nullopt;
    QFile in(file);
    // The size is checked before reading, so an oversized file is never loaded into memory.
    if (!in.open(QIODevice::ReadOnly) || in.size() > MaxFileSize)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(in.readAll());
    // Invalid JSON and a top-level array both read as nothing.
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

bool Write(const QString& file, const QJsonObject& root) {
    if (file.isEmpty() || !QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    // commit() replaces the target only if every write succeeded, so a failed write() is reported
    // here.
    return out.commit();
}

} // namespace UserRecordFile
