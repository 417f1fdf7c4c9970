#pragma once

// Where a catalogue's bytes come from: the file, opened so that nothing can make the reading wait, or bytes
// already in memory.

#include "Exception.h"
#include "platform.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// A file too large to be read as a catalogue: the reason, for an error message.
QString CatalogueTooLarge(const QString& name);

// Opens a catalogue file; nothing when there is none. Only a plain file whose size tells what it holds is
// read: opening a named pipe would wait for a writer, a device may never end, and a file the system makes up
// as it is read (under /proc) says it is empty whatever it holds. Raises EFileError with the reason.
std::unique_ptr<QFile> OpenCatalogue(const QString& path);

// The raw bytes of a catalogue: held in memory, or in a file kept open so that a file put in its place
// (the fetch writes a new file and renames it) leaves the one that was read alone.
class TTextStore {
public:
    TTextStore(QByteArray bytes, QString name)
        : FBytes(std::move(bytes)), FSize(FBytes.size()), FName(name) {}
    TTextStore(std::unique_ptr<QFile> file, QString name)
        : FFile(std::move(file)), FSize(FFile->size()), FName(name) {}

    qint64 Size() const { return FSize; }
    const QString& Name() const { return FName; }
    // Of the open file; none for bytes held in memory.
    Platform::FileIdentity Identity() const {
        return FFile ? Platform::IdentityOf(FFile->handle()) : Platform::FileIdentity();
    }

    QByteArray Read(qint64 pos, qint64 length) const {
        QByteArray bytes;
        ReadInto(pos, length, bytes);
        return bytes;
    }

    // Appends up to length bytes from pos to out.
    void ReadInto(qint64 pos, qint64 length, QByteArray& out) const {
        length = std::clamp<qint64>(length, 0, FSize - pos);
        if (!FFile) {
            out.append(QByteArrayView(FBytes).sliced(pos, length));
            return;
        }
        const qsizetype had = out.size();
        out.resize(had + length);
        qint64 got = -1;
        if (FFile->seek(pos))
            got = FFile->read(out.data() + had, length);
        if (got < 0 || FFile->error() != QFileDevice::NoError)
            throw EFileError(QStringLiteral("Datoteka %1 ne može se pročitati: %2")
                                 .arg(FFile->fileName(), FFile->errorString()));
        out.resize(had + got);
    }

    // Where decoding can start afresh: raw and decoded offsets of the places the reading cut the text, in
    // order.
    std::vector<std::pair<qint64, qint64>> Marks;
    QByteArray Head; // the first bytes, which pick the encoding
    // When the companies came from an index: the file as the index knew it.
    std::optional<Platform::FileIdentity> Indexed;

    // The decoded text from begin to end, or less when the bytes have changed since.
    QByteArray Text(qint64 begin, qint64 end) const;

private:
    std::unique_ptr<QFile> FFile;
    QByteArray FBytes;
    qint64 FSize;
    QString FName;
};
