#include "CatalogueText.h"

#include "Exception.h"
#include "platform.h"

#include <QLocale>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>
#include <optional>

namespace CatalogueText {

namespace {

// The decoder for a text that starts with head: a byte-order mark picks UTF-8 or UTF-16, else the 8-bit code
// page; markSize is set to the mark's length in bytes (0 for none).
QStringDecoder DecoderFor(QByteArrayView head, int& markSize) {
    const auto withMark = [&](int size, QStringDecoder::Encoding encoding) {
        markSize = size;
        return QStringDecoder(encoding, QStringDecoder::Flag::ConvertInitialBom);
    };
    if (head.startsWith("\xEF\xBB\xBF"))
        return withMark(3, QStringDecoder::Utf8);
    if (head.startsWith("\xFF\xFE"))
        return withMark(2, QStringDecoder::Utf16LE);
    if (head.startsWith("\xFE\xFF"))
        return withMark(2, QStringDecoder::Utf16BE);
    markSize = 0;
    QStringDecoder decoder(Platform::EightBitCharset().constData(), QStringDecoder::Flag::ConvertInitialBom);
    if (!decoder.isValid())
        throw EFileError(QStringLiteral("Kodna stranica %1 nije dostupna")
                             .arg(QString::fromLatin1(Platform::EightBitCharset())));
    return decoder;
}

} // namespace

QString Decode(const QByteArray& bytes) {
    int markSize = 0;
    QStringDecoder decoder = DecoderFor(bytes, markSize);
    const QByteArrayView body = QByteArrayView(bytes).sliced(markSize);
    const QString raw = decoder(body);

    QString text;
    text.reserve(raw.size() + raw.size() / 32 + 2);
    const QChar* p = raw.constData();
    const QChar* const end = p + raw.size();
    const QChar* run = p; // start of the characters not yet copied
    for (; p != end; ++p) {
        const char16_t c = p->unicode();
        if (c > u'\r')
            continue;
        if (c == u'\0')
            break;
        if (c == u'\n' || c == u'\r') {
            text.append(run, p - run);
            text.append(u"\r\n");
            if (c == u'\r' && p + 1 != end && p[1] == u'\n')
                ++p;
            run = p + 1;
        }
    }
    const qsizetype rest = p - run;
    if (rest > 0) {
        text.append(run, rest);
        text.append(u"\r\n");
    }
    return text;
}

namespace {

// Whether the 8-bit code page is a plain single-byte one over ASCII that keeps no state, so that a decoder
// can start afresh after any ASCII character: such a code page gives one character for each byte, the same
// ones whatever order the bytes come in.
bool SingleByteCodePage() {
    static const bool single = [] {
        QByteArray forward, backward;
        for (int b = 1; b < 256; ++b) {
            forward += char(b);
            backward.prepend(char(b));
        }
        QStringDecoder decoder(Platform::EightBitCharset().constData(),
                               QStringDecoder::Flag::ConvertInitialBom);
        QStringDecoder again(Platform::EightBitCharset().constData(),
                             QStringDecoder::Flag::ConvertInitialBom);
        if (!decoder.isValid() || !again.isValid())
            return false;
        const QString chars = decoder(forward);
        QString reversed = again(backward);
        std::reverse(reversed.begin(), reversed.end());
        if (chars.size() != 255 || reversed != chars)
            return false;
        for (int b = 1; b < 256; ++b) {
            const QChar c = chars.at(b - 1);
            if (c.isSurrogate() || (b < 0x80 && c != QChar(b)))
                return false;
        }
        return true;
    }();
    return single;
}

// The UTF-8 of each byte of 128 and over in the single-byte code page, when none of them is a character that
// ends a line or the text; null otherwise.
const std::array<QByteArray, 128>* HighBytesInUtf8() {
    static const std::optional<std::array<QByteArray, 128>> table =
        []() -> std::optional<std::array<QByteArray, 128>> {
        if (!SingleByteCodePage())
            return std::nullopt;
        std::array<QByteArray, 128> utf8;
        for (int b = 128; b < 256; ++b) {
            QStringDecoder decoder(Platform::EightBitCharset().constData(),
                                   QStringDecoder::Flag::ConvertInitialBom);
            const QString c = decoder(QByteArray(1, char(b)));
            if (c.size() != 1 || c.at(0).unicode() <= u'\r')
                return std::nullopt;
            utf8[size_t(b - 128)] = c.toUtf8();
        }
        return utf8;
    }();
    return table ? &*table : nullptr;
}

} // namespace

TUtf8Decoder::TUtf8Decoder(QByteArrayView head) {
    FDecoder = DecoderFor(head, FMarkSize);
    FWide = FMarkSize == 2;
    if (FMarkSize == 0)
        FHighBytes = HighBytesInUtf8();
}

bool TUtf8Decoder::RestartsAfterAscii() const {
    // UTF-8 and UTF-16 keep nothing past a whole ASCII character.
    return FMarkSize > 0 || SingleByteCodePage();
}

void TUtf8Decoder::Feed(QByteArrayView bytes, QByteArray& out) {
    if (FEnded || bytes.isEmpty())
        return;
    if (FHighBytes) {
        FeedSingleBytes(bytes, out);
        return;
    }
    const QString text = FDecoder(bytes);
    QString lines;
    lines.reserve(text.size() + text.size() / 32 + 2);
    const QChar* p = text.constData();
    const QChar* const end = p + text.size();
    if (FSkipLf && p != end) {
        FSkipLf = false;
        if (*p == u'\n')
            ++p;
    }
    qsizetype lineStart = -1;
    const QChar* run = p;
    for (; p != end; ++p) {
        const char16_t c = p->unicode();
        if (c > u'\r')
            continue;
        if (c == u'\0') {
            FEnded = true;
            break;
        }
        if (c == u'\n' || c == u'\r') {
            lines.append(run, p - run);
            lines.append(u"\r\n");
            if (c == u'\r') {
                if (p + 1 == end)
                    FSkipLf = true;
                else if (p[1] == u'\n')
                    ++p;
            }
            run = p + 1;
            lineStart = lines.size();
        }
    }
    lines.append(run, p - run);
    FLineOpen = lineStart >= 0 ? lines.size() > lineStart : FLineOpen || !lines.isEmpty();
    if (FEnded && FLineOpen)
        lines.append(u"\r\n");
    out += lines.toUtf8();
}

namespace {

// Whether any of eight bytes, read in one word, is one FeedSingleBytes must look at: a control character up
// to '\r' (which ends a line or the text) or a byte of 0x80 and above. A byte below 0x0E borrows into its top
// bit when 0x0E is taken from it; one of 0x80 and above has that bit already.
bool AnySpecial(const char* eight) {
    quint64 word;
    std::memcpy(&word, eight, sizeof word);
    constexpr quint64 Ones = 0x0101010101010101ull;
    return ((word - Ones * 0x0E) | word) & (Ones * 0x80);
}

} // namespace

void TUtf8Decoder::FeedSingleBytes(QByteArrayView bytes, QByteArray& out) {
    // The same line rules as Feed, on bytes: every character that ends a line or the text is ASCII here.
    const qsizetype outStart = out.size();
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    if (FSkipLf && p != end) {
        FSkipLf = false;
        if (*p == '\n')
            ++p;
    }
    qsizetype lineStart = -1;
    const char* run = p;
    for (; p != end; ++p) {
        // The bytes copied as they are, eight at a time: in most catalogues nearly all of them.
        while (end - p >= 8 && !AnySpecial(p))
            p += 8;
        if (p == end)
            break;
        const uchar c = uchar(*p);
        if (c >= 0x80) {
            out.append(run, p - run);
            out += (*FHighBytes)[c - 0x80];
            run = p + 1;
            continue;
        }
        if (c > '\r')
            continue;
        if (c == '\0') {
            FEnded = true;
            break;
        }
        if (c == '\n' || c == '\r') {
            out.append(run, p - run);
            out.append("\r\n", 2);
            if (c == '\r') {
                if (p + 1 == end)
                    FSkipLf = true;
                else if (p[1] == '\n')
                    ++p;
            }
            run = p + 1;
            lineStart = out.size();
        }
    }
    out.append(run, p - run);
    FLineOpen = lineStart >= 0 ? out.size() > lineStart : FLineOpen || out.size() > outStart;
    if (FEnded && FLineOpen)
        out += "\r\n";
}

void TUtf8Decoder::Finish(QByteArray& out) {
    if (!FEnded && FLineOpen)
        out += "\r\n";
    FEnded = true;
}

QByteArray DecodeToUtf8(const QByteArray& bytes) {
    TUtf8Decoder decoder(bytes);
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 16 + 2);
    decoder.Feed(QByteArrayView(bytes).sliced(decoder.MarkSize()), out);
    decoder.Finish(out);
    return out;
}

QString Unquote(const QString& value) {
    if (!value.startsWith(QLatin1Char('\'')))
        return value;
    QString out;
    const qsizetype n = value.size();
    for (qsizetype i = 1; i < n; ++i) {
        if (value[i] != QLatin1Char('\'')) {
            out += value[i];
            continue;
        }
        if (i + 1 < n && value[i + 1] == QLatin1Char('\'')) {
            out += QLatin1Char('\'');
            ++i;
            continue;
        }
        // The closing apostrophe.
        if (out.isEmpty() && i + 1 < n)
            return value;
        return out;
    }
    if (!value.endsWith(QLatin1Char('\'')))
        return value;
    return out.size() == 2 ? QString() : out;
}

bool ReadBoolean(const QString& value) {
    if (value.isEmpty())
        return true;
    // A few ASCII digits alone read as a number in every locale (many might not fit a double).
    if (value.size() <= 15 &&
        std::all_of(value.begin(), value.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::any_of(value.begin(), value.end(), [](QChar c) { return c != u'0'; });
    bool isNumber = false;
    const double number = QLocale::system().toDouble(value, &isNumber);
    if (isNumber)
        return number != 0;
    if (value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    return false;
}

} // namespace CatalogueText
