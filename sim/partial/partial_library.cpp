// A reader library that lacks most FT_ functions, for tests of binding by name: only FT_init
// and FT_terminate, with counters a test can read. Everything else, FT_acquireImage among it,
// is missing on purpose.
#include <atomic>

#include "reader/reader_api.h"
#include "sim/dpsim.h"

namespace {
// Written by whichever thread calls in; read by tests.
std::atomic<int> initDepth{0};
std::atomic<int> callCount{0};
} // namespace

extern "C" {

DPSIM_EXPORT kycap::reader::Status KYCAP_CDECL FT_init() {
    ++callCount;
    ++initDepth;
    return 0;
}

DPSIM_EXPORT kycap::reader::Status KYCAP_CDECL FT_terminate() {
    ++callCount;
    int depth = initDepth.load();
    while (depth > 0 && !initDepth.compare_exchange_weak(depth, depth - 1)) {
    }
    return 0;
}

// FT_init calls not yet matched by FT_terminate.
DPSIM_EXPORT int KYCAP_CDECL dpsim_initDepth(void) {
    return initDepth.load();
}
// Calls of FT_init and FT_terminate received.
DPSIM_EXPORT int KYCAP_CDECL dpsim_logCount(void) {
    return callCount.load();
}
DPSIM_EXPORT void KYCAP_CDECL dpsim_reset(void) {
    initDepth = 0;
    callCount = 0;
}

} // extern "C"
