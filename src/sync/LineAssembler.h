#pragma once

// Turns the bytes of one output stream into line deliveries, the way a terminal would draw them.
// Lines are handed over as the child wrote them (its output charset); Text() decodes one when it is shown.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>

class TLineAssembler {
public:
    // line, StartsOnNewLine: true announces a new line, false replaces the line delivered last. The bytes
    // are valid only during the call.
    using TDeliver = std::function<void(QByteArrayView line, bool startsOnNewLine)>;

    static constexpr qsizetype MaxChunk = 1024;

    // A delivered line as text, decoded with the charset of the child's output.
    static QString Text(QByteArrayView line);

    // Back to an empty line, cursor at 0, next delivery starting a new line.
    void Reset();

    // Parses one chunk (at most MaxChunk bytes) and ends it with a delivery of the line as it stands.
    void Feed(QByteArrayView chunk, const TDeliver& deliver);

    // The stream has ended: the line, when not empty, is delivered once more as not completed.
    void Finish(const TDeliver& deliver);

private:
    void Write(const char* bytes, qsizetype count);
    void Deliver(QByteArrayView line, bool completed, const TDeliver& deliver);

    QByteArray FLine;
    qsizetype FCursor = 0;
    bool FStartsOnNewLine = true;
};
