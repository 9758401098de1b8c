// The thirteen FT_ functions the plugin binds by name, one per entry of KYCAP_READER_FUNCTIONS,
// each passing its arguments on to SimDevice (or to the replay of a recording). DPSIM_CALL, set by
// the build, is the calling convention of this variant of the library (__cdecl or __stdcall on
// 32-bit Windows, nothing elsewhere); DPSIM_EXPORT, also set by the build, exports a function by
// its plain name.
#include "reader/reader_api.h"
#include "sim/dpsim.h"
#include "sim/replay.h"
#include "sim/sim_device.h"

using dpsim::Replay;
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

// A variant of the library that lacks a function (a reader library of another version): the
// build defines DPSIM_OMIT_<name> as "~, 1", and that function is then compiled without being
// exported. DPSIM_OMITTED(name) is 1 for such a function and 0 for every other.
#define DPSIM_CAT(a, b) DPSIM_CAT_(a, b)
#define DPSIM_CAT_(a, b) a##b
#define DPSIM_SECOND(a, b, ...) b
#define DPSIM_PROBE(...) DPSIM_SECOND(__VA_ARGS__, 0, ~)
#define DPSIM_OMITTED(name) DPSIM_PROBE(DPSIM_CAT(DPSIM_OMIT_, name))
#define DPSIM_LINKAGE_0 DPSIM_EXPORT
#define DPSIM_LINKAGE_1 [[maybe_unused]] static
#define DPSIM_LINKAGE(name) DPSIM_CAT(DPSIM_LINKAGE_, DPSIM_OMITTED(name))

// DPSIM_EXPORT Status DPSIM_CALL FT_init() { ... SimDevice::instance().FT_init() ... }, ...
// While a replay runs (sim/replay.h) the call goes to it instead.
#define DPSIM_FT_EXPORT(name, parameters, arguments)                                               \
    DPSIM_LINKAGE(name) Status DPSIM_CALL name parameters {                                        \
        return guarded([&] {                                                                       \
            return Replay::active() ? Replay::instance().name arguments                            \
                                    : SimDevice::instance().name arguments;                        \
        });                                                                                        \
    }

extern "C" {
KYCAP_READER_FUNCTIONS(DPSIM_FT_EXPORT)
} // extern "C"
