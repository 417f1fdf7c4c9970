#include "FuzzTargets.h"

#include "LineAssembler.h"

#include <QStringList>

namespace {

// The terminal model one byte at a time: what each completed line must read.
QStringList ModelLines(QByteArrayView stream) {
    QStringList lines;
    QByteArray line;
    qsizetype cursor = 0;
    const auto put = [&](char c) {
        if (cursor < line.size())
            line[cursor] = c;
        else
            line.append(c);
        ++cursor;
    };
    for (const char c : stream) {
        switch (c) {
        case '\0':
        case '\a':
            put(' ');
            break;
        case '\b':
            cursor = std::max<qsizetype>(cursor - 1, 0);
            break;
        case '\t':
            for (int i = 0; i < 8; ++i)
                put(' ');
            break;
        case '\n':
            lines << QString::fromUtf8(line);
            line.clear();
            cursor = 0;
            break;
        case '\r':
            cursor = 0;
            break;
        default:
            put(c);
        }
    }
    return lines;
}

} // namespace

// The first byte sets the chunk size (1 .. 256); the rest is the stream.
TFuzzOutcome FuzzTargets::Lines(QByteArrayView data) {
    if (data.isEmpty())
        return {};
    const qsizetype chunk = 1 + static_cast<unsigned char>(data[0]);
    const QByteArrayView stream = data.sliced(1);

    TLineAssembler assembler;
    QStringList completed;
    bool previousCompleted = true;
    qsizetype feedsLeft = 0; // line feeds not yet delivered in the current chunk
    const TLineAssembler::TDeliver deliver = [&](QByteArrayView line, bool startsOnNewLine) {
        // A delivery announces a new line exactly when the one before completed a line.
        FUZZ_CHECK(startsOnNewLine == previousCompleted);
        FUZZ_CHECK(line.size() <= 8 * stream.size());
        // Within a chunk every line feed delivers a completed line, then the chunk ends with a partial one.
        previousCompleted = feedsLeft > 0;
        if (feedsLeft > 0) {
            completed << TLineAssembler::Text(line);
            --feedsLeft;
        }
    };
    for (qsizetype at = 0; at < stream.size(); at += chunk) {
        const QByteArrayView part = stream.sliced(at, std::min(chunk, stream.size() - at));
        feedsLeft = part.count('\n');
        assembler.Feed(part, deliver);
        FUZZ_CHECK(feedsLeft == 0);
        FUZZ_CHECK(!previousCompleted);
    }
    assembler.Finish(deliver);
    FUZZ_CHECK(completed == ModelLines(stream));
    return {};
}
