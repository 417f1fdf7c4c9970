#pragma once

// The lines of one output stream, kept as the child wrote them and decoded only when somebody reads them.
// A stream of many megabytes then costs its bytes and four more per line, not a string object per line.
// A transcript keeps a bounded number of lines: the first few it was given, if asked to, and the latest
// ones; the lines between are only counted, so a child that never stops writing costs a fixed amount.

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>

class TTranscript {
public:
    static constexpr qsizetype DefaultLimit = 10000;

    // Keeps at most limit lines: the first head lines and the latest limit - head (head < limit).
    explicit TTranscript(qsizetype limit = DefaultLimit, qsizetype head = 0);
    TTranscript(const TTranscript&) = delete;
    TTranscript& operator=(const TTranscript&) = delete;

    // Appends the line, or replaces the last one when it does not start a new line (an empty transcript
    // always takes it as a new one).
    void Put(QByteArrayView line, bool startsOnNewLine);
    void Clear();

    qsizetype Limit() const { return FLimit; }
    // The lines kept.
    qsizetype Count() const { return FHead.Count + FTail.Count; }
    // The lines given but no longer kept: they lay after the first head lines and before the latest ones.
    qsizetype Dropped() const { return FDropped; }
    // Every line given since the last Clear.
    qsizetype Total() const { return Count() + FDropped; }
    bool IsEmpty() const { return Count() == 0; }
    // The last line; empty when there is none. Valid until the next Put or Clear.
    QByteArrayView Last() const;
    // The kept lines in order, as the child wrote them, from the one at position first (0: the first kept)
    // and at most count of them (negative: all the rest).
    void ForEach(const std::function<void(QByteArrayView line)>& visit, qsizetype first = 0,
                 qsizetype count = -1) const;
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
        qsizetype Lines = 0; // the records in it
    };
    // A dropped line is only counted: its record is stepped over when the lines are read, and its block
    // goes once every line in it is dropped. Dropping then never touches the bytes of a line written long
    // ago, which a flood has pushed out of the processor's caches.
    struct TPart {
        std::deque<TBlock> Blocks;
        qsizetype Count = 0;
        qsizetype Skip = 0; // dropped lines at the front of the first block
    };

    // Writes the line's record at the end of the part; returns where it starts.
    char* Append(TPart& part, QByteArrayView line);
    void DropFirst(TPart& part);

    qsizetype FLimit;
    qsizetype FHeadLimit;
    TPart FHead; // the first FHeadLimit lines, never dropped
    TPart FTail; // the latest lines
    qsizetype FDropped = 0;
    TPart* FLastPart = nullptr;
    char* FLast = nullptr; // the last line's record, at the end of FLastPart's last block
    TBlock FSpare;         // a block freed by dropping, ready for the next one needed
};
