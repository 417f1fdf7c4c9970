#pragma once

#include <QByteArrayView>
#include <QString>

#include <array>

// Single-byte code pages carried as tables. Reading a file in one of them then needs no converter: opening
// one loads the converter data, which costs about a millisecond in every process that reads such a file.
namespace CodePage {

// The characters of the bytes 0x80 to 0xFF; the bytes below are ASCII.
using THighHalf = std::array<char16_t, 128>;

// The table of `charset` when it is a code page carried here, otherwise null. Names match as in an XML
// declaration: letter case, '-' and '_' do not count ("windows-1250", "Windows_1250", "cp1250").
const THighHalf* Carried(QByteArrayView charset);

// `bytes` read in the code page of `high`. Every byte has a character, so this cannot fail.
QString Decode(const THighHalf& high, QByteArrayView bytes);

} // namespace CodePage
