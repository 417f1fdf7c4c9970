#include "Transcript.h"

#include "LineAssembler.h"

#include <algorithm>
#include <cstring>

char* TTranscript::Room(qsizetype size) {
    if (FBlocks.empty() || FBlocks.back().Size - FBlocks.back().Used < size) {
        const qsizetype blockSize = std::max(BlockSize, size);
        FBlocks.push_back(
            {std::make_unique_for_overwrite<char[]>(static_cast<size_t>(blockSize)), blockSize, 0});
    }
    TBlock& block = FBlocks.back();
    char* at = block.Data.get() + block.Used;
    block.Used += size;
    return at;
}

void TTranscript::Put(QByteArrayView line, bool startsOnNewLine) {
    if (!startsOnNewLine && !FLines.empty()) {
        // The last line always ends its block: give its room back before the new text takes it.
        FBlocks.back().Used -= FLines.back().size();
        FLines.pop_back();
    }
    char* at = Room(line.size());
    if (!line.isEmpty())
        std::memcpy(at, line.data(), static_cast<size_t>(line.size()));
    FLines.emplace_back(at, line.size());
}

void TTranscript::Clear() {
    FBlocks.clear();
    FLines.clear();
}

QString TTranscript::Line(qsizetype index) const {
    return TLineAssembler::Text(Bytes(index));
}

QStringList TTranscript::Lines() const {
    QStringList lines;
    lines.reserve(Count());
    for (const QByteArrayView line : FLines)
        lines.append(TLineAssembler::Text(line));
    return lines;
}
