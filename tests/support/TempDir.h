#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A temporary folder for one test, removed with it.
class TestDir {
public:
    TestDir() { FDir.setAutoRemove(true); }
    QString Path() const { return FDir.path(); }
    QString File(const QString& name) const { return FDir.filePath(name); }
    // Writes bytes to a file below the folder, creating folders on the way; returns its path.
    QString Write(const QString& name, const QByteArray& bytes) const;
    static QByteArray Read(const QString& path);

private:
    QTemporaryDir FDir;
};

// The folder of test data files checked into the repository.
QString TestDataDir();
