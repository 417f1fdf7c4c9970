#pragma once

// The text of a catalogue file: how its bytes become text, and how its values read.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <array>

// The text rules of the catalogue file, shared by the reader and the tools.
namespace CatalogueText {
// Bytes to text: a byte-order mark picks UTF-8 or UTF-16, else the 8-bit code page; every line ends in CR LF;
// a NUL ends the text.
QString Decode(const QByteArray& bytes);
// Decode(bytes).toUtf8().
QByteArray DecodeToUtf8(const QByteArray& bytes);
// DecodeToUtf8 piece by piece, with the same result when the bytes are cut right after a line feed (anywhere
// in the 8-bit code page; inside a malformed UTF-8 sequence the decoder may replace it differently).
class TUtf8Decoder {
public:
    // head: the first bytes of the text, which pick the encoding by their byte-order mark.
    explicit TUtf8Decoder(QByteArrayView head);
    TUtf8Decoder(const TUtf8Decoder&) = delete;
    TUtf8Decoder& operator=(const TUtf8Decoder&) = delete;

    // Bytes of the mark, which the caller leaves out of what it feeds.
    int MarkSize() const { return FMarkSize; }
    // Whether a line break is a 2-byte unit.
    bool Wide() const { return FWide; }
    // Whether a decoder started afresh right after any ASCII character other than CR and NUL gives the same
    // text as this one from there: true unless the 8-bit code page spans several bytes or keeps state.
    bool RestartsAfterAscii() const;
    // Appends the text of bytes to out. Once a NUL has ended the text, further bytes are ignored.
    void Feed(QByteArrayView bytes, QByteArray& out);
    // Closes the last line. Starting again after a line break needs no more state than a new decoder.
    void Finish(QByteArray& out);
    bool Ended() const { return FEnded; }

private:
    // Feed for a single-byte code page: each byte of 128 and over becomes its UTF-8 from a table, the rest
    // is ASCII and stays as it is.
    void FeedSingleBytes(QByteArrayView bytes, QByteArray& out);

    QStringDecoder FDecoder;
    const std::array<QByteArray, 128>* FHighBytes = nullptr; // the UTF-8 of bytes 128..255, when single-byte
    int FMarkSize = 0;
    bool FWide = false;
    bool FSkipLf = false;   // the last piece ended in CR
    bool FLineOpen = false; // characters since the last line break
    bool FEnded = false;
};

// Reads a value that starts with an apostrophe as a quoted string ('' stands for ').
QString Unquote(const QString& value);
// Empty is true, a number is true unless zero, "true"/"false" in any case, anything else false.
bool ReadBoolean(const QString& value);
} // namespace CatalogueText
