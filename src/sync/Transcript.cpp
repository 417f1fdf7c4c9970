#include "Transcript.h"

#include "LineAssembler.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

qsizetype LengthAt(const char* record) {
    std::uint32_t length;
    std::memcpy(&length, record, sizeof length);
    return static_cast<qsizetype>(length);
}

} // namespace

void TTranscript::Put(QByteArrayView line, bool startsOnNewLine) {
    if (!startsOnNewLine && FLast) {
        // The last line ends its block: its room is taken again.
        FBlocks.back().Used = FLast - FBlocks.back().Data.get();
    } else {
        ++FCount;
    }
    // Output lines are short; one longer than 4 GiB cannot come from a 1 KiB chunk stream in any case.
    const auto length = static_cast<std::uint32_t>(std::min<qsizetype>(line.size(), UINT32_MAX));
    const qsizetype need = LengthSize + length;
    if (FBlocks.empty() || FBlocks.back().Size - FBlocks.back().Used < need) {
        const qsizetype size = std::max(BlockSize, need);
        FBlocks.push_back({std::make_unique_for_overwrite<char[]>(static_cast<size_t>(size)), size, 0});
    }
    TBlock& block = FBlocks.back();
    FLast = block.Data.get() + block.Used;
    std::memcpy(FLast, &length, LengthSize);
    if (length > 0)
        std::memcpy(FLast + LengthSize, line.data(), length);
    block.Used += need;
}

void TTranscript::Clear() {
    FBlocks.clear();
    FCount = 0;
    FLast = nullptr;
}

QByteArrayView TTranscript::Last() const {
    return FLast ? QByteArrayView(FLast + LengthSize, LengthAt(FLast)) : QByteArrayView();
}

void TTranscript::ForEach(const std::function<void(QByteArrayView line)>& visit) const {
    for (const TBlock& block : FBlocks) {
        const char* p = block.Data.get();
        const char* const end = p + block.Used;
        while (p < end) {
            const qsizetype length = LengthAt(p);
            visit(QByteArrayView(p + LengthSize, length));
            p += LengthSize + length;
        }
    }
}

QStringList TTranscript::Lines() const {
    QStringList lines;
    lines.reserve(FCount);
    ForEach([&](QByteArrayView line) { lines.append(TLineAssembler::Text(line)); });
    return lines;
}
