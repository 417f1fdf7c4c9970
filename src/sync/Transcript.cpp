/*
 * Keeps output lines as length-prefixed records in large blocks, split into a head part that holds
 * the first lines and a tail part that holds the latest ones. Put picks the part, Append writes
 * the record, and DropFirst trims the tail once it is over its share of the limit. FLast points at
 * the last record, so a line that does not start a new line rewinds the block and overwrites it.
 * ForEach walks both parts in order, stepping over dropped records.
 */
#include "Transcript.h"

#include "LineAssembler.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Records start at any byte offset, so the length is copied out rather than read through an
// aligned pointer.
qsizetype LengthAt(const char* record) {
    std::uint32_t length;
    std::memcpy(&length, record, sizeof length);
    return static_cast<qsizetype>(length);
}

} // namespace

TTranscript::TTranscript(qsizetype limit, qsizetype head)
    : FLimit(std::max<qsizetype>(limit, 1)), FHeadLimit(std::clamp<qsizetype>(head, 0, FLimit - 1)) {}

char* TTranscript::Append(TPart& part, QByteArrayView line) {
    // Output lines are short; one longer than 4 GiB cannot come from a 1 KiB chunk stream in any case.
    const auto length = static_cast<std::uint32_t>(std::min<qsizetype>(line.size(), UINT32_MAX));
    const qsizetype need = LengthSize + length;
    if (part.Blocks.empty() || part.Blocks.back().Size - part.Blocks.back().Used < need) {
        TBlock fresh;
        // The spare is only reused for ordinary lines. A 100000-byte line needs 100004 bytes and
        // gets a block of exactly that size.
        if (need <= BlockSize && FSpare.Data) {
            fresh = std::move(FSpare);
            FSpare = TBlock();
        } else {
            const qsizetype size = std::max(BlockSize, need);
            fresh = {std::make_unique_for_overwrite<char[]>(static_cast<size_t>(size)), size, 0, 0};
        }
        fresh.Used = fresh.Lines = 0;
        // A last block left without a kept line by a replaced line gives way to the new one.
        const bool lastIsFirst = part.Blocks.size() == 1;
        // After a replacement, the last block may hold no kept line: none at all, or only skipped
        // ones in the first block. It is overwritten instead of leaving an empty block behind.
        if (!part.Blocks.empty() && part.Blocks.back().Lines == (lastIsFirst ? part.Skip : 0)) {
            part.Blocks.back() = std::move(fresh);
            if (lastIsFirst)
                part.Skip = 0;
        } else {
            part.Blocks.push_back(std::move(fresh));
        }
    }
    TBlock& block = part.Blocks.back();
    char* const record = block.Data.get() + block.Used;
    std::memcpy(record, &length, LengthSize);
    if (length > 0)
        std::memcpy(record + LengthSize, line.data(), length);
    block.Used += need;
    ++block.Lines;
    return record;
}

void TTranscript::DropFirst(TPart& part) {
    --part.Count;
    ++FDropped;
    ++part.Skip;
    // The last block stays: it holds the latest line.
    while (part.Blocks.size() > 1 && part.Skip >= part.Blocks.front().Lines) {
        part.Skip -= part.Blocks.front().Lines;
        // Only standard-size blocks are kept as the single spare; an oversized one is freed.
        if (part.Blocks.front().Size == BlockSize)
            FSpare = std::move(part.Blocks.front());
        part.Blocks.pop_front();
    }
}

void TTranscript::Put(QByteArrayView line, bool startsOnNewLine) {
    TPart* part = nullptr;
    if (!startsOnNewLine && FLast) {
        // The last line ends its block: its room is taken again.
        part = FLastPart;
        // The old record's room is reused and Count is unchanged, because the line is replaced,
        // not added.
        part->Blocks.back().Used = FLast - part->Blocks.back().Data.get();
        --part->Blocks.back().Lines;
    } else {
        part = FHead.Count < FHeadLimit ? &FHead : &FTail;
        ++part->Count;
    }
    FLast = Append(*part, line);
    FLastPart = part;
    // With limit 3 and head 1, lines a, b, c, d leave a in the head and c, d in the tail; b is
    // counted in FDropped.
    if (part == &FTail && FTail.Count > FLimit - FHeadLimit)
        DropFirst(FTail);
}

void TTranscript::Clear() {
    FHead = TPart();
    FTail = TPart();
    FDropped = 0;
    FLastPart = nullptr;
    FLast = nullptr;
}

QByteArrayView TTranscript::Last() const {
    return FLast ? QByteArrayView(FLast + LengthSize, LengthAt(FLast)) : QByteArrayView();
}

void TTranscript::ForEach(const std::function<void(QByteArrayView line)>& visit, qsizetype first,
                          qsizetype count) const {
    qsizetype skip = std::max<qsizetype>(first, 0);
    qsizetype left = count < 0 ? Count() : count;
    for (const TPart* part : {&FHead, &FTail}) {
        // A position before this part's first kept line skips the whole part without reading its
        // records.
        if (skip >= part->Count) {
            skip -= part->Count;
            continue;
        }
        qsizetype dropped = part->Skip;
        for (const TBlock& block : part->Blocks) {
            const char* p = block.Data.get();
            const char* const end = block.Data.get() + block.Used;
            while (p < end) {
                if (left == 0)
                    return;
                const qsizetype length = LengthAt(p);
                // Dropped records come first in the part, so they are stepped over before the
                // caller's skip.
                if (dropped > 0) {
                    --dropped;
                } else if (skip > 0) {
                    --skip;
                } else {
                    visit(QByteArrayView(p + LengthSize, length));
                    --left;
                }
                p += LengthSize + length;
            }
        }
    }
}

QStringList TTranscript::Lines() const {
    QStringList lines;
    lines.reserve(Count());
    ForEach([&](QByteArrayView line) { lines.append(TLineAssembler::Text(line)); });
    return lines;
}
