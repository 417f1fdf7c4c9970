#pragma once

// The lines of one output stream, kept as the child wrote them and decoded only when somebody reads them.
// A stream of many megabytes then costs its bytes and four more per line, not a string object per line.

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class TTranscript {
public:
    // Appends the line, or replaces the last one when it does not start a new line (an empty transcript
    // always takes it as a new one).
    void Put(QByteArrayView line, bool startsOnNewLine);
    void Clear();

    qsizetype Count() const { return FCount; }
    bool IsEmpty() const { return FCount == 0; }
    // The last line; empty when there is none. Valid until the next Put or Clear.
    QByteArrayView Last() const;
    // Every line in order, as the child wrote it.
    void ForEach(const std::function<void(QByteArrayView line)>& visit) const;
    QStringList Lines() const;

private:
    // Each line is its length (4 bytes) and then its bytes, in blocks that never move, so growing the
    // transcript copies nothing already stored. A line never spans two blocks.
    static constexpr qsizetype BlockSize = 64 * 1024;
    static constexpr qsizetype LengthSize = 4;
    struct TBlock {
        std::unique_ptr<char[]> Data;
        qsizetype Size = 0;
        qsizetype Used = 0;
    };

    std::vector<TBlock> FBlocks;
    qsizetype FCount = 0;
    char* FLast = nullptr; // the last line's record, at the end of the last block
};
