#include "LineAssembler.h"

#include "platform.h"

#include <QStringDecoder>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The bytes a terminal acts on: NUL, bell, backspace, tab, line feed, carriage return.
constexpr bool IsControl(unsigned char c) {
    return c <= 13 && ((1u << c) & ((1u << 0) | (1u << 7) | (1u << 8) | (1u << 9) | (1u << 10) | (1u << 13)));
}

// The first control byte in [p, end), or end. Output is mostly plain text, so it is skipped 16 bytes at a
// time.
const char* NextControl(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i thirteen = _mm_set1_epi8(13);
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Bytes up to 13 are those left unchanged by an unsigned minimum with 13.
        unsigned mask =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, thirteen), v)));
        while (mask != 0) {
            const int at = __builtin_ctz(mask);
            if (IsControl(static_cast<unsigned char>(p[at])))
                return p + at;
            mask &= mask - 1;
        }
        p += 16;
    }
#endif
    for (; p < end; ++p)
        if (IsControl(static_cast<unsigned char>(*p)))
            return p;
    return end;
}

} // namespace

QString TLineAssembler::Text(QByteArrayView line) {
    thread_local QStringDecoder decoder(Platform::ChildOutputCharset().constData(),
                                        QStringDecoder::Flag::Stateless);
    return decoder.isValid() ? decoder.decode(line) : QString::fromLocal8Bit(line);
}

void TLineAssembler::Reset() {
    FLine.resize(0);
    FCursor = 0;
    FStartsOnNewLine = true;
}

void TLineAssembler::Write(const char* bytes, qsizetype count) {
    if (count <= 0)
        return;
    const qsizetype end = FCursor + count;
    if (end > FLine.size())
        FLine.resize(end);
    std::memcpy(FLine.data() + FCursor, bytes, static_cast<size_t>(count));
    FCursor = end;
}

void TLineAssembler::Deliver(QByteArrayView line, bool completed, const TDeliver& deliver) {
    const bool startsOnNewLine = FStartsOnNewLine;
    FStartsOnNewLine = completed;
    if (deliver)
        deliver(line, startsOnNewLine);
    if (completed) {
        FLine.resize(0); // keeps the buffer for the next line
        FCursor = 0;
    }
}

void TLineAssembler::Feed(QByteArrayView chunk, const TDeliver& deliver) {
    static const char Blank = ' ';
    static const char Tab[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    const char* p = chunk.data();
    const char* const end = p + chunk.size();
    for (;;) {
        const char* const at = NextControl(p, end);
        if (at == end)
            break;
        const auto c = static_cast<unsigned char>(*at);
        if (c == '\n' && FLine.isEmpty()) {
            // The whole line lies in this chunk: it goes out without a copy.
            const bool startsOnNewLine = FStartsOnNewLine;
            FStartsOnNewLine = true;
            if (deliver)
                deliver(QByteArrayView(p, at - p), startsOnNewLine);
            p = at + 1;
            continue;
        }
        Write(p, at - p);
        p = at + 1;
        switch (c) {
        case 0:
        case 7:
            Write(&Blank, 1);
            break;
        case 8:
            if (FCursor > 0)
                --FCursor;
            break;
        case 9:
            Write(Tab, 8);
            break;
        case 10:
            Deliver(FLine, true, deliver);
            break;
        case 13:
            FCursor = 0;
            break;
        }
    }
    Write(p, end - p);
    Deliver(FLine, false, deliver);
}

void TLineAssembler::Finish(const TDeliver& deliver) {
    if (!FLine.isEmpty())
        Deliver(FLine, false, deliver);
}
