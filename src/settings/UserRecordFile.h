#pragma once

// The small JSON files the launcher keeps beside the per-user settings file: what it has learnt, never what
// it needs to work. A missing, unreadable, oversized or malformed file reads as nothing.

#include <QJsonObject>
#include <QString>
#include <optional>

namespace UserRecordFile {
// The file named name beside the per-user settings file; empty for an empty settings file (records then
// live in memory only).
QString Beside(const QString& userSettingsFile, const QString& name);
// The file's object; nothing when there is no usable one. A file larger than any the program writes is not
// read.
std::optional<QJsonObject> Read(const QString& file);
// Replaces the file as a whole, creating its folder; false when that cannot be done.
bool Write(const QString& file, const QJsonObject& root);
} // namespace UserRecordFile
