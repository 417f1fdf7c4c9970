#pragma once

// Turns the bytes of one output stream into line deliveries, the way a terminal would draw them.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <functional>

class TLineAssembler {
public:
    // text, StartsOnNewLine: true announces a new line, false replaces the text delivered last.
    using TDeliver = std::function<void(const QString& text, bool startsOnNewLine)>;

    static constexpr qsizetype MaxChunk = 1024;

    TLineAssembler();

    // Back to an empty line, cursor at 0, next delivery starting a new line.
    void Reset();

    // Parses one chunk (at most MaxChunk bytes) and ends it with a delivery of the line as it stands.
    void Feed(QByteArrayView chunk, const TDeliver& deliver);

    // The stream has ended: the line, when not empty, is delivered once more as not completed.
    void Finish(const TDeliver& deliver);

private:
    void Write(QByteArrayView bytes);
    void Deliver(bool completed, const TDeliver& deliver);

    QByteArray FLine;
    qsizetype FCursor = 0;
    bool FStartsOnNewLine = true;
    QStringDecoder FDecoder;
};
