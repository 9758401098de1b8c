// A process that records a session with the recorder, or replays one, for the tests that kill
// a recording midway and that measure a long one (recording_stream_test). It drives the
// recorder's FT_ functions itself, as the plugin would for a session of FRAMES acquisitions
// (a presence test and a status signal with each), the simulated reader behind the recorder.
//
//   recording_session_probe record PROXY SIM OUT FRAMES [no-images]
//       FRAMES 0: until killed. Prints "records N" and "peak KB" (the process's peak resident
//       memory, -1 where the system does not tell) at the end.
//   recording_session_probe replay SIM FILE FRAMES
//       Makes the same calls against the simulator replaying FILE; prints "diverged N TEXT"
//       (N 0 when it followed) and "position P".
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "reader/reader_api.h"
#include "recording/proxy/dprec.h"
#include "sim/dpsim.h"

namespace {

using namespace kycap;

template <typename Fn> Fn bound(platform::Module module, const char* name) {
    const Fn fn = platform::symbolAs<Fn>(platform::findSymbol(module, name));
    if (!fn) {
        std::cerr << "missing " << name << '\n';
        std::exit(3);
    }
    return fn;
}

long peakKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// The calls of a session, made through `reader` (the recorder or the replaying simulator).
// `signal` makes the reader signal a monitoring slot (null: no signals).
int session(platform::Module reader, long frames, dpsim_signalSlot_t signal) {
    const auto init = bound<reader::FT_init_t>(reader, "FT_init");
    const auto terminate = bound<reader::FT_terminate_t>(reader, "FT_terminate");
    const auto create = bound<reader::FT_createContext_t>(reader, "FT_createContext");
    const auto close = bound<reader::FT_closeContext_t>(reader, "FT_closeContext");
    const auto list = bound<reader::FT_getDeviceList_t>(reader, "FT_getDeviceList");
    const auto connect = bound<reader::FT_connectDevice_t>(reader, "FT_connectDevice");
    const auto disconnect = bound<reader::FT_disconnectDevice_t>(reader, "FT_disconnectDevice");
    const auto monitor =
        bound<reader::FT_startMonitoringDevice_t>(reader, "FT_startMonitoringDevice");
    const auto unmonitor =
        bound<reader::FT_stopMonitoringDevice_t>(reader, "FT_stopMonitoringDevice");
    const auto present =
        bound<reader::FT_getConnectedDeviceInfo_t>(reader, "FT_getConnectedDeviceInfo");
    const auto acquire = bound<reader::FT_acquireImage_t>(reader, "FT_acquireImage");

    reader::ReaderContext context = 0;
    reader::DeviceRecord record{};
    const reader::Status statuses[] = {init(), create(&context), list(1, &record),
                                       connect(context, record.deviceId, reader::kConnectionMode)};
    for (const reader::Status status : statuses) {
        if (status != 0) {
            std::cerr << "the session did not start: " << std::hex << status << '\n';
            return 4;
        }
    }
    reader::MonitoringEvents events{};
    for (int slot = 0; slot < 4; ++slot)
        events.slots[slot] = platform::createEvent();
    monitor(context, &events);
    std::vector<std::uint8_t> buffer(record.acquisitionBufferSize);
    for (long frame = 0; frames == 0 || frame < frames; ++frame) {
        std::uint32_t length = 0;
        std::uint32_t spare = 0;
        acquire(context, reader::kAcquireMode, record.acquisitionBufferSize, buffer.data(), &length,
                &spare);
        reader::DeviceRecord again{};
        present(context, &again);
        if (signal)
            signal(3);
        platform::EventHandle status = events.slots[3];
        platform::waitAny(&status, 1, 20); // the status signal, relayed
    }
    unmonitor(context);
    disconnect(context);
    close(context);
    terminate();
    for (int slot = 0; slot < 4; ++slot)
        platform::closeEvent(events.slots[slot]);
    return 0;
}

int record(const char* proxyPath, const char* simPath, const char* out, long frames,
           bool noImages) {
    const platform::Module proxy = platform::loadLibrary(proxyPath);
    if (!proxy || !bound<dprec_useLibrary_t>(proxy, "dprec_useLibrary")(simPath)) {
        std::cerr << "cannot load the recorder in front of " << simPath << '\n';
        return 3;
    }
    const platform::Module sim = platform::loadLibrary(simPath);
    char error[512] = {};
    if (!bound<dprec_open_t>(proxy, "dprec_open")(out, noImages ? DPREC_NO_IMAGES : 0,
                                                  "recording_session_probe", "none", error,
                                                  sizeof error)) {
        std::cerr << "dprec_open: " << error << '\n';
        return 3;
    }
    std::cout << "recording" << std::endl; // the killing test waits for this
    const int result = session(proxy, frames, bound<dpsim_signalSlot_t>(sim, "dpsim_signalSlot"));
    const std::int64_t records = bound<dprec_close_t>(proxy, "dprec_close")(error, sizeof error);
    std::cout << "records " << records << ' ' << error << "\npeak KB " << peakKilobytes()
              << std::endl;
    return result;
}

int replay(const char* simPath, const char* file, long frames) {
    const platform::Module sim = platform::loadLibrary(simPath);
    if (!sim)
        return 3;
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    char error[512] = {};
    if (!bound<dpsim_replayStart_t>(sim, "dpsim_replayStart")(
            bytes.data(), static_cast<std::uint32_t>(bytes.size()), error, sizeof error)) {
        std::cout << "refused " << error << std::endl;
        return 5;
    }
    const int result = session(sim, frames, nullptr);
    char text[512] = {};
    const std::int32_t diverged =
        bound<dpsim_replayDivergence_t>(sim, "dpsim_replayDivergence")(text, sizeof text);
    std::cout << "diverged " << diverged << ' ' << text << "\nposition "
              << bound<dpsim_replayPosition_t>(sim, "dpsim_replayPosition")() << std::endl;
    bound<dpsim_replayStop_t>(sim, "dpsim_replayStop")();
    return result;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "record" && argc >= 6)
        return record(argv[2], argv[3], argv[4], std::stol(argv[5]),
                      argc > 6 && std::strcmp(argv[6], "no-images") == 0);
    if (mode == "replay" && argc == 5)
        return replay(argv[2], argv[3], std::stol(argv[4]));
    std::cerr << "usage: recording_session_probe record PROXY SIM OUT FRAMES [no-images] | "
                 "replay SIM FILE FRAMES\n";
    return 2;
}
