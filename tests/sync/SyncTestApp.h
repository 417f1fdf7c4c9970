#pragma once

// Helpers to drive a runner from the test program's event loop.

#include "QtTestApp.h"

#include <QByteArray>

// One scripted-child step that writes the bytes to a stream ("out" or "err").
inline QString Emit(const char* stream, const QByteArray& bytes) {
    return QString::fromLatin1(stream) + QLatin1Char(':') + QString::fromLatin1(bytes.toHex());
}
