// The thirteen FT_ functions the plugin binds by name, one per entry of KYCAP_READER_FUNCTIONS,
// each passing its arguments on to SimDevice. DPSIM_CALL, set by the build, is the calling
// convention of this variant of the library (__cdecl or __stdcall on 32-bit Windows, nothing
// elsewhere); DPSIM_EXPORT, also set by the build, exports a function by its plain name.
#include "reader/reader_api.h"
#include "sim/dpsim.h"
#include "sim/sim_device.h"

using dpsim::SimDevice;
using kycap::reader::Status;

namespace {
// A reader library answers with a status; no exception may reach the caller, which is not
// even C++. Only a refused allocation or thread can throw in the simulator.
template <typename Call> Status guarded(Call call) noexcept {
    try {
        return call();
    } catch (...) {
        return DPSIM_STATUS_NO_RESOURCES;
    }
}
} // namespace

// DPSIM_EXPORT Status DPSIM_CALL FT_init() { ... SimDevice::instance().FT_init() ... }, ...
#define DPSIM_FT_EXPORT(name, parameters, arguments)                                               \
    DPSIM_EXPORT Status DPSIM_CALL name parameters {                                               \
        return guarded([&] { return SimDevice::instance().name arguments; });                      \
    }

extern "C" {
KYCAP_READER_FUNCTIONS(DPSIM_FT_EXPORT)
} // extern "C"
