#include "LineAssembler.h"

#include "platform.h"

#include <cstring>

TLineAssembler::TLineAssembler()
    : FDecoder(Platform::ChildOutputCharset().constData(), QStringDecoder::Flag::Stateless) {}

void TLineAssembler::Reset() {
    FLine.resize(0);
    FCursor = 0;
    FStartsOnNewLine = true;
}

void TLineAssembler::Write(QByteArrayView bytes) {
    if (bytes.isEmpty())
        return;
    const qsizetype end = FCursor + bytes.size();
    if (end > FLine.size())
        FLine.resize(end);
    std::memcpy(FLine.data() + FCursor, bytes.data(), static_cast<size_t>(bytes.size()));
    FCursor = end;
}

void TLineAssembler::Deliver(bool completed, const TDeliver& deliver) {
    const bool startsOnNewLine = FStartsOnNewLine;
    const QString text = FDecoder.isValid() ? FDecoder.decode(FLine) : QString::fromLocal8Bit(FLine);
    if (completed) {
        FLine.resize(0); // keeps the buffer for the next line
        FCursor = 0;
    }
    FStartsOnNewLine = completed;
    if (deliver)
        deliver(text, startsOnNewLine);
}

void TLineAssembler::Feed(QByteArrayView chunk, const TDeliver& deliver) {
    static const char Blank = ' ';
    static const char Tab[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    const char* data = chunk.data();
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < chunk.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c > 13 || (c != 0 && c != 7 && c != 8 && c != 9 && c != 10 && c != 13))
            continue;
        Write(QByteArrayView(data + runStart, i - runStart));
        runStart = i + 1;
        switch (c) {
        case 0:
        case 7:
            Write(QByteArrayView(&Blank, 1));
            break;
        case 8:
            if (FCursor > 0)
                --FCursor;
            break;
        case 9:
            Write(QByteArrayView(Tab, 8));
            break;
        case 10:
            Deliver(true, deliver);
            break;
        case 13:
            FCursor = 0;
            break;
        }
    }
    Write(QByteArrayView(data + runStart, chunk.size() - runStart));
    Deliver(false, deliver);
}

void TLineAssembler::Finish(const TDeliver& deliver) {
    if (!FLine.isEmpty())
        Deliver(false, deliver);
}
