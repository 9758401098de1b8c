// kycap-soak: the capture engine through thousands of plug/unplug cycles and a long stream of
// frames against the simulated reader library, checking every image and watching handles,
// descriptors and memory. Run by scripts/soak; not part of the test suite.
//
//   kycap-soak [--cycles N] [--frames N]
//
// Exits 0 when every frame arrived, every image was right and nothing leaked.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/Frames.h"
#include "tests/support/OpenDescriptors.h"
#include "tests/support/Plugin.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/SimReader.h"

namespace {

using namespace kycap;
using namespace kycap::test;

// The simulated reader library: nothing to measure without it.
const SimReader& sim() {
    return SimReader::require();
}

// Resident memory of this process in KiB (Linux); -1 where the system does not tell.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

struct Snapshot {
    int events, descriptors;
    long rssKiB;
};

Snapshot snapshot() {
    return {platform::liveEventCount(), openDescriptors(), residentKiB()};
}

void print(const char* what, const Snapshot& s) {
    std::printf("%-8s events %d, descriptors %d, RSS %ld KiB\n", what, s.events, s.descriptors,
                s.rssKiB);
}

// The frames the soak places, and what the host must receive for each.
constexpr int kFrameKinds = 4;
std::vector<std::uint8_t> frames[kFrameKinds];
std::vector<std::uint8_t> expected[kFrameKinds];
std::atomic<int> currentFrame{0};
std::atomic<std::uint64_t> wrongImages{0};

// Images checked by the hook. The recorder's own count moves before the hook runs, so the next
// frame may only be placed once the hook is done with this one.
std::mutex checkedLock;
std::condition_variable checkedChanged;
std::uint64_t imagesChecked = 0;

bool waitChecked(std::uint64_t atLeast, milliseconds timeout) {
    std::unique_lock<std::mutex> hold(checkedLock);
    return checkedChanged.wait_for(hold, timeout, [&] { return imagesChecked >= atLeast; });
}

} // namespace

int main(int argc, char** argv) {
    long cycles = 2000, frameTotal = 100000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--cycles") == 0)
            cycles = std::max(1L, std::strtol(argv[i + 1], nullptr, 10));
        else if (std::strcmp(argv[i], "--frames") == 0)
            frameTotal = std::max(0L, std::strtol(argv[i + 1], nullptr, 10));
    }
    const long framesPerCycle = (frameTotal + cycles - 1) / cycles;
    for (int k = 0; k < kFrameKinds; ++k) {
        frames[k] = makeFrame(1000u + static_cast<std::uint32_t>(k));
        expected[k] = expectedImage(frames[k]);
    }

    sim().reset();
    RecordingHost& host = RecordingHost::instance();
    host.reset();
    host.keepEvents(false);
    std::atomic<std::uint64_t> plugged{0}, unplugged{0};
    host.onStatusHook(
        [&](const HostEvent& e) { (e.code == SensorPlugged ? plugged : unplugged).fetch_add(1); });
    host.onImageHook([](const HostEvent& e) {
        const std::vector<std::uint8_t>& want = expected[currentFrame.load()];
        if (e.width != ImageWidth || e.height != ImageHeight || e.xDpi != ImageDpi ||
            e.yDpi != ImageDpi || std::memcmp(e.pixelsAddress, want.data(), want.size()) != 0)
            wrongImages.fetch_add(1);
        {
            std::lock_guard<std::mutex> hold(checkedLock);
            ++imagesChecked;
        }
        checkedChanged.notify_all();
    });

    const Snapshot before = snapshot();
    print("before", before);
    std::printf("soak: %ld cycles, %ld frames per cycle\n", cycles, framesPerCycle);
    std::fflush(stdout);

    const Clock::time_point started = Clock::now();
    std::uint64_t placed = 0, dropped = 0;
    Snapshot warm = before;
    bool stuck = false;
    {
        Plugin plugin;
        if (plugin.initialize() != Ok) {
            std::printf("initialize failed\n");
            return 2;
        }
        for (long cycle = 1; cycle <= cycles && !stuck; ++cycle) {
            if (!waitUntil([&] { return plugged.load() >= static_cast<std::uint64_t>(cycle); })) {
                std::printf("cycle %ld: no SensorPlugged\n", cycle);
                stuck = true;
                break;
            }
            plugin.startCapture();
            for (long f = 0; f < framesPerCycle && placed < static_cast<std::uint64_t>(frameTotal);
                 ++f) {
                currentFrame.store(static_cast<int>(placed % kFrameKinds));
                if (placed % 64 == 0)
                    sim().clearLog(); // the reader library's log stays small
                sim().placeFinger(frames[currentFrame.load()]);
                ++placed;
                if (!waitChecked(placed - dropped, milliseconds(2000)))
                    ++dropped;
                sim().liftFinger();
            }
            sim().setPlugged(false);
            if (!waitUntil([&] { return unplugged.load() >= static_cast<std::uint64_t>(cycle); })) {
                std::printf("cycle %ld: no SensorUnplugged\n", cycle);
                stuck = true;
            }
            sim().setPlugged(true);
            if (cycle == 1)
                warm = snapshot(); // the allocator and the reader library have settled
            if (cycle % std::max(1L, cycles / 10) == 0) {
                const Snapshot now = snapshot();
                std::printf("cycle %ld: frames %llu, dropped %llu, wrong %llu, events %d, "
                            "descriptors %d, RSS %ld KiB\n",
                            cycle, static_cast<unsigned long long>(placed),
                            static_cast<unsigned long long>(dropped),
                            static_cast<unsigned long long>(wrongImages.load()), now.events,
                            now.descriptors, now.rssKiB);
                std::fflush(stdout);
            }
        }
        plugin.finalize();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    host.reset();
    sim().reset();

    const Snapshot after = snapshot();
    std::printf("\ncycles %llu plugged, %llu unplugged\n",
                static_cast<unsigned long long>(plugged.load()),
                static_cast<unsigned long long>(unplugged.load()));
    std::printf("frames %llu placed, %llu delivered, %llu dropped, %llu wrong\n",
                static_cast<unsigned long long>(placed),
                static_cast<unsigned long long>(placed - dropped),
                static_cast<unsigned long long>(dropped),
                static_cast<unsigned long long>(wrongImages.load()));
    print("before", before);
    print("cycle 1", warm);
    print("after", after);
    std::printf("elapsed %.1f s\n", seconds);

    const bool leaked = after.events != before.events ||
                        (before.descriptors >= 0 && after.descriptors != before.descriptors);
    const bool ok = !stuck && dropped == 0 && wrongImages.load() == 0 && !leaked;
    std::printf("%s\n", ok ? "soak passed" : "soak FAILED");
    return ok ? 0 : 1;
}
