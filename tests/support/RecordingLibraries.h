// The recording proxy and the simulated reader behind it, loaded the way kycap record loads
// them: the proxy first, by full path, so that the plugin's load of the reader library by base
// name finds the proxy; then the simulator (KYCAP_SIM) as the proxy's real library. Tests that
// use this must not use SimReader, which insists on being what the base name finds.
#ifndef KYCAP_TESTS_RECORDING_LIBRARIES_H
#define KYCAP_TESTS_RECORDING_LIBRARIES_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "recording/proxy/dprec.h"
#include "tests/support/SimControls.h"

namespace kycap::test {

// The simulator's control functions are members (SimControls), bound from `sim`.
struct RecordingLibraries : SimControls {
    platform::Module proxy = nullptr;
    platform::Module sim = nullptr;
    dprec_begin_t begin = nullptr;
    dprec_end_t end = nullptr;
    dprec_take_t take = nullptr;

    // Loaded once per process; null with the reason in `error` when KYCAP_SIM is empty or a
    // library does not load.
    static RecordingLibraries* get(std::string& error);

    // Starts a recording, answers whether it started.
    bool record(std::uint32_t flags = 0) const;
    // Ends it; the file's bytes, empty on failure.
    std::vector<std::uint8_t> finish() const;

    bool replay(const std::vector<std::uint8_t>& bytes, std::string& error) const;
    // 0, or the record number the replay diverged at, with the line in `text`.
    std::int32_t divergence(std::string& text) const;
};

} // namespace kycap::test

#endif
