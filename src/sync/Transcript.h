#pragma once

// The lines of one output stream, kept as the child wrote them and decoded only when somebody reads them.
// A stream of many megabytes then costs its bytes once, not a string object per line.

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class TTranscript {
public:
    // Appends the line, or replaces the last one when it does not start a new line (an empty transcript
    // always takes it as a new one).
    void Put(QByteArrayView line, bool startsOnNewLine);
    void Clear();

    qsizetype Count() const { return static_cast<qsizetype>(FLines.size()); }
    bool IsEmpty() const { return FLines.empty(); }
    QByteArrayView Bytes(qsizetype index) const { return FLines[static_cast<size_t>(index)]; }
    QString Line(qsizetype index) const;
    QStringList Lines() const;

private:
    // Bytes live in blocks that never move, so growing the transcript copies nothing already stored.
    static constexpr qsizetype BlockSize = 64 * 1024;
    struct TBlock {
        std::unique_ptr<char[]> Data;
        qsizetype Size = 0;
        qsizetype Used = 0;
    };
    char* Room(qsizetype size);

    std::vector<TBlock> FBlocks;
    std::vector<QByteArrayView> FLines;
};
