#pragma once

// 8-bit charsets the launcher reads without a converter library.

#include <QByteArrayView>
#include <QString>
#include <array>

namespace TextCharsets {

// The characters of the bytes 0x80 to 0xFF in an 8-bit charset carried here (windows-1250, in which the
// launcher's own files are written), so that reading those needs no converter; null for any other charset.
// Bytes below 0x80 are ASCII.
const std::array<char16_t, 128>* UpperHalf(QByteArrayView charset);

// The text of bytes in such a charset.
QString Decode(QByteArrayView bytes, const std::array<char16_t, 128>& upperHalf);

} // namespace TextCharsets
