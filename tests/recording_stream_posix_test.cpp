// The recorder writes each record as it comes: a recording process killed with SIGKILL at any
// moment leaves a file that reads up to its last whole block; the recorder's memory stays flat
// however long the session; a long session records and replays to its end. The sessions run in
// recording_session_probe processes, the simulated reader behind the recorder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "recording/recording.h"

namespace kycap::recording {
namespace {

namespace fs = std::filesystem;

fs::path scratch(const std::string& name) {
    const fs::path folder =
        fs::temp_directory_path() / ("kycap-recording-stream-" + std::to_string(getpid()));
    fs::create_directories(folder);
    fs::remove(folder / name);
    return folder / name;
}

std::vector<std::uint8_t> readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the probe with `arguments` and answers what it printed (its exit status in `status`).
std::string runProbe(const std::vector<std::string>& arguments, int& status) {
    std::string command = KYCAP_SESSION_PROBE;
    for (const std::string& a : arguments)
        command += " '" + a + "'";
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    std::string out;
    char buffer[512];
    while (pipe && fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    status = pipe ? pclose(pipe) : -1;
    return out;
}

long numberAfter(const std::string& text, const std::string& key) {
    const std::size_t at = text.find(key);
    return at == std::string::npos ? -1 : std::stol(text.substr(at + key.size()));
}

TEST(RecordingStream, AProcessKilledAtAnyMomentLeavesAReadablePrefix) {
    std::mt19937 random(static_cast<std::uint32_t>(std::random_device{}()));
    const std::uint32_t seed = random();
    random.seed(seed);
    std::size_t cut = 0;
    std::size_t longest = 0;
    for (int round = 0; round < 24; ++round) {
        const fs::path out = scratch("killed-" + std::to_string(round) + ".kycaprec");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Real frames (compressed as they come) in half the rounds, synthetic in the rest.
            execl(KYCAP_SESSION_PROBE, KYCAP_SESSION_PROBE, "record", KYCAP_RECORDER,
                  KYCAP_SIM_READER, out.c_str(), "0", round % 2 ? "no-images" : "images",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        // From before the file exists to well into the session.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 600000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << " (seed " << seed << ")";
        const std::vector<std::uint8_t> bytes = readAll(out);
        if (bytes.empty())
            continue; // killed before the file was made
        Recording r;
        std::string error;
        ASSERT_TRUE(decode(bytes.data(), bytes.size(), r, error))
            << "round " << round << " (seed " << seed << "), " << bytes.size()
            << " bytes: " << error;
        EXPECT_TRUE(r.cutShort) << "no end block is written before the session ends";
        EXPECT_EQ(r.header.tool, "recording_session_probe");
        cut += r.cutShort ? 1 : 0;
        longest = r.records.size() > longest ? r.records.size() : longest;
    }
    EXPECT_GT(longest, 10u) << "some rounds were killed well into their session";
    std::printf("killed 24 recordings (seed %u): %zu read as cut short, the longest after %zu "
                "records\n",
                seed, cut, longest);
}

// The recorder holds a record at a time: ten times the frames, the same peak memory.
TEST(RecordingStream, MemoryStaysFlatOverALongRecordingThatReplaysToItsEnd) {
    long peak[2] = {0, 0};
    // Fewer under a sanitizer, whose build is many times slower and whose memory figures mean
    // nothing (below).
    const bool sanitized = !std::string(KYCAP_SANITIZE).empty();
    const long frames[2] = {sanitized ? 100 : 300, sanitized ? 1000 : 3000};
    fs::path files[2];
    for (int i = 0; i < 2; ++i) {
        files[i] = scratch("long-" + std::to_string(frames[i]) + ".kycaprec");
        int status = 0;
        const std::string out =
            runProbe({"record", KYCAP_RECORDER, KYCAP_SIM_READER, files[i].string(),
                      std::to_string(frames[i]), "no-images"},
                     status);
        ASSERT_EQ(status, 0) << out;
        // A session of FRAMES acquisitions: init to terminate is 9 calls, each frame an
        // acquisition, a presence test and a signal (some signals may be lost to timing).
        EXPECT_GE(numberAfter(out, "records "), 9 + 2 * frames[i]) << out;
        peak[i] = numberAfter(out, "peak KB ");
        Recording r;
        std::string error;
        const std::vector<std::uint8_t> bytes = readAll(files[i]);
        ASSERT_TRUE(decode(bytes.data(), bytes.size(), r, error)) << error;
        EXPECT_FALSE(r.cutShort);
        EXPECT_EQ(static_cast<long>(r.records.size()), numberAfter(out, "records "));
        std::printf("%ld frames: %zu records, %zu bytes, recorder's process peak %ld KB\n",
                    frames[i], r.records.size(), bytes.size(), peak[i]);
    }
    // Generous: allocator noise, never growth with the session (a whole-session buffer of
    // 2700 more frames would be hundreds of MB). A sanitizer's quarantine and shadow memory
    // grow with every allocation made, so the figure means something without one only.
    if (!sanitized) {
        EXPECT_LT(peak[1], peak[0] + 8 * 1024) << "KB";
    } else {
        std::printf("memory not compared: built with the %s sanitizer\n", KYCAP_SANITIZE);
    }

    int status = 0;
    const std::string replayed = runProbe(
        {"replay", KYCAP_SIM_READER, files[1].string(), std::to_string(frames[1])}, status);
    EXPECT_EQ(status, 0) << replayed;
    EXPECT_NE(replayed.find("diverged 0 "), std::string::npos) << replayed;
    Recording r;
    std::string error;
    const std::vector<std::uint8_t> bytes = readAll(files[1]);
    ASSERT_TRUE(decode(bytes.data(), bytes.size(), r, error));
    EXPECT_EQ(numberAfter(replayed, "position "), static_cast<long>(r.records.size())) << replayed;
}

} // namespace
} // namespace kycap::recording
