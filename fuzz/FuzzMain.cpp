// One libFuzzer program per target; ORVELAN_FUZZ_TARGET names the entry point.
#include "FuzzTargets.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

void FuzzCheckFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "FUZZ_CHECK failed: %s at %s:%d\n", condition, file, line);
    std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TFuzzOutcome outcome = FuzzTargets::ORVELAN_FUZZ_TARGET(
        QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    // An error on purpose must say something.
    if (outcome.Failed && outcome.Error.trimmed().isEmpty())
        FuzzCheckFailed("error with a message", __FILE__, __LINE__);
    return 0;
}
