#pragma once

// Keys and signatures made by the real minisign, as a publisher makes them.

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <ostream>

// Messages show as text when an expectation on them fails.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

class MinisignKey {
public:
    // Makes a key pair without a password in folder: name.pub and name.key.
    MinisignKey(const QString& folder, const QString& name)
        : FPublic(folder + "/" + name + ".pub"), FSecret(folder + "/" + name + ".key") {
        QDir().mkpath(folder);
        Run({"-G", "-W", "-p", FPublic, "-s", FSecret});
    }
    const QString& PublicFile() const { return FPublic; }

    // Signs file into file.minisig (or signatureFile) with the trusted comment; legacy: minisign's -l.
    void Sign(const QString& file, const QString& trustedComment, bool legacy = false,
              const QString& signatureFile = {}) const {
        QStringList args{"-S", "-s", FSecret, "-m", file};
        if (!trustedComment.isNull())
            args << "-t" << trustedComment;
        if (legacy)
            args << "-l";
        if (!signatureFile.isEmpty())
            args << "-x" << signatureFile;
        Run(args);
    }

private:
    static void Run(const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral("minisign"), args);
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(30000)) << "minisign did not finish";
        ASSERT_EQ(p.exitCode(), 0) << "minisign " << args.join(' ').toStdString() << ": "
                                   << p.readAllStandardError().toStdString();
    }

    QString FPublic;
    QString FSecret;
};
