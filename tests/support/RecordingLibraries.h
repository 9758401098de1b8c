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
#include "sim/dpsim.h"

namespace kycap::test {

struct RecordingLibraries {
    platform::Module proxy = nullptr;
    platform::Module sim = nullptr;
    dprec_begin_t begin = nullptr;
    dprec_end_t end = nullptr;
    dprec_take_t take = nullptr;
    dpsim_reset_t reset = nullptr;
    dpsim_setPlugged_t setPlugged = nullptr;
    dpsim_placeFinger_t placeFinger = nullptr;
    dpsim_liftFinger_t liftFinger = nullptr;
    dpsim_failFunction_t failFunction = nullptr;
    dpsim_setProfile_t setProfile = nullptr;
    dpsim_replayStart_t replayStart = nullptr;
    dpsim_replayStop_t replayStop = nullptr;
    dpsim_replayDivergence_t replayDivergence = nullptr;
    dpsim_replayPosition_t replayPosition = nullptr;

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
