#pragma once

// The fuzzed entry points, shared by the libFuzzer programs and the regression test that replays
// fuzz/regressions. Each takes any bytes and returns what came out: a result, or an error and its message.

#include <QByteArrayView>
#include <QString>

struct TFuzzOutcome {
    bool Failed = false; // an error was raised on purpose (a subclass of Exception)
    QString Error;       // its message
};

// An oracle found the result wrong. The fuzz programs abort; the regression test records a failure.
[[noreturn]] void FuzzCheckFailed(const char* condition, const char* file, int line);
// For the regression test: the failure handler may return (it throws), but never into the target.
#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            FuzzCheckFailed(#condition, __FILE__, __LINE__);                                                 \
    } while (false)

namespace FuzzTargets {
// The catalogue reader, through TdmMain::ReadCatalogueBytes as ReloadCompanies calls it.
TFuzzOutcome Catalogue(QByteArrayView data);
// The settings-file reader: the bytes as a settings file on disk, read, written and read back.
TFuzzOutcome Settings(QByteArrayView data);
// The line assembly of one output stream, fed in chunks whose sizes come from the input.
TFuzzOutcome Lines(QByteArrayView data);
// Unquoting of catalogue values, the directory rules of an application, and the owning lists.
TFuzzOutcome Rules(QByteArrayView data);
// Catalogues of template chains up to 30,000 companies long, described by the bytes (see ChainTarget.cpp)
// and checked against a model of what templates mean.
TFuzzOutcome Chain(QByteArrayView data);
// The catalogue index: the bytes as the sealed part of an index file, loaded, saved again, and put to work
// on a real catalogue file as if made from it.
TFuzzOutcome Index(QByteArrayView data);
// The signature files and manifests that come from the update server: the bytes as a signature file and the
// file it signs, parsed, verified against a fixed test key and checked (see SignedTarget.cpp).
TFuzzOutcome Signed(QByteArrayView data);
} // namespace FuzzTargets
