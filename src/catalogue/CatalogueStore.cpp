/*
 * Opens catalogue files and turns raw bytes back into decoded text. OpenCatalogue accepts only a
 * plain file whose size can be trusted, and ReadCatalogueFile reads all of it. TTextStore::Text
 * decodes again from the nearest cut mark saved during the piecewise reading, so a company's
 * element can be rebuilt without decoding the whole file.
 */
#include "CatalogueStore.h"

#include "CatalogueText.h"
#include "Exception.h"
#include "dmuMain.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QByteArray TTextStore::Text(qint64 begin, qint64 end) const {
    // Finds the first mark whose decoded offset exceeds begin, then steps back to the last mark at
    // or before it.
    auto mark = std::upper_bound(Marks.begin(), Marks.end(), begin,
                                 [](qint64 b, const std::pair<qint64, qint64>& m) { return b < m.second; });
    if (mark != Marks.begin())
        --mark;
    CatalogueText::TUtf8Decoder decoder(Head);
    QByteArray out;
    // With mark (1000 raw, 900 decoded) and range 950 to 1100, wanted is 200 bytes decoded from
    // raw offset 1000.
    const qint64 wanted = end - mark->second;
    // Room for what is wanted, as far as a text decoded from this file could hold it.
    out.reserve(std::min(wanted, 3 * FSize + 64));
    qint64 pos = mark->first;
    while (out.size() < wanted && !decoder.Ended()) {
        // Reads at least 4096 bytes at a time, so a small remainder still advances quickly.
        const QByteArray piece = Read(pos, std::max<qint64>(wanted - out.size(), 4096));
        if (piece.isEmpty()) {
            decoder.Finish(out);
            break;
        }
        decoder.Feed(piece, out);
        pos += piece.size();
        // At the end of the file, Finish closes an open last line just as the whole reading did.
        if (pos >= FSize)
            decoder.Finish(out);
    }
    // In place: a company's element can be megabytes.
    out.truncate(end - mark->second);
    // In the example, this drops the first 50 bytes and leaves the text from 950 to 1100; a
    // shorter result means the bytes changed.
    out.remove(0, begin - mark->second);
    return out;
}

QString CatalogueTooLarge(const QString& name) {
    return QStringLiteral("Datoteka %1 veća je od %2 MiB i ne čita se")
        .arg(name, QString::number(TdmMain::MaxCatalogueSize / (1024 * 1024)));
}

std::unique_ptr<QFile> OpenCatalogue(const QString& path) {
    const auto fail = [&](const QString& why) {
        throw EFileError(QStringLiteral("Datoteka %1 ne može se pročitati: %2").arg(path, why));
    };
    // Not blocking, so that the opening of a pipe returns at once; it makes no difference to a plain file.
    const int handle = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0) {
        // A missing file is not an error: ReadCatalogueFile then returns nothing.
        if (errno == ENOENT)
            return nullptr;
        throw EFileError(
            QStringLiteral("Datoteka %1 ne može se otvoriti: %2").arg(path, qt_error_string(errno)));
    }
    auto file = std::make_unique<QFile>(path);
    // QFile did not take the handle, so it is closed here.
    if (!file->open(handle, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(handle);
        throw EFileError(
            QStringLiteral("Datoteka %1 ne može se otvoriti: %2").arg(path, file->errorString()));
    }
    // fstat on the open handle checks the file actually opened, even if the path has since
    // changed.
    struct stat st {};
    if (::fstat(handle, &st) != 0)
        fail(qt_error_string(errno));
    if (S_ISDIR(st.st_mode))
        fail(QStringLiteral("to je mapa"));
    const QString notPlain = QStringLiteral("nije obična datoteka");
    if (!S_ISREG(st.st_mode))
        fail(notPlain);
    // A size of zero is trusted only if no byte can be read; generated files report zero while
    // holding data.
    if (st.st_size == 0) {
        char byte = 0;
        if (::pread(handle, &byte, 1, 0) != 0)
            fail(notPlain);
    }
    if (st.st_size > TdmMain::MaxCatalogueSize)
        throw EFileError(CatalogueTooLarge(path));
    ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) & ~O_NONBLOCK);
    return file;
}

std::optional<QByteArray> TdmMain::ReadCatalogueFile(const QString& path) {
    const std::unique_ptr<QFile> file = OpenCatalogue(path);
    if (!file)
        return std::nullopt;
    QByteArray bytes = file->readAll();
    // readAll alone cannot tell a failed read from an empty file.
    if (file->error() != QFileDevice::NoError)
        throw EFileError(
            QStringLiteral("Datoteka %1 ne može se pročitati: %2").arg(path, file->errorString()));
    return bytes;
}
