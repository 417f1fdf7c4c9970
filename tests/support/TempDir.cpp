/*
 * Implements TestDir's writing and reading, both of which throw std::runtime_error on failure, and
 * the location of the checked-in test data.
 */
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

QString TestDir::Write(const QString& name, const QByteArray& bytes) const {
    const QString path = File(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A short write counts as a failure too, not only a failed open.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write test file " + path.toStdString());
    return path;
}

QByteArray TestDir::Read(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read test file " + path.toStdString());
    return f.readAll();
}

QString TestDataDir() {
    // The environment variable overrides the source folder compiled in as ORVELAN_SOURCE_DIR.
    return qEnvironmentVariable("ORVELAN_SOURCE_DIR", QStringLiteral(ORVELAN_SOURCE_DIR)) +
           QStringLiteral("/tests/data");
}
