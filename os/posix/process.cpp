// The process on Linux: its arguments, its folder, the stop signals, the environment.
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

#include "os/os.h"

namespace kycap::os {

namespace {

// Written by the signal handler, read by the main thread's capture loop.
std::atomic<StopReason> stopReason{StopReason::None};

// Said by a second stop signal, which ends the process from the handler itself.
constexpr char kSecondInterrupt[] = "kycap: stopped at once by a second Ctrl-C; the plugin was "
                                    "not finalised, the images saved so far stay\n";
constexpr char kSecondSignal[] = "kycap: stopped at once by a second signal; the plugin was not "
                                 "finalised, the images saved so far stay\n";

void onSignal(int signal) {
    StopReason reason = StopReason::Interrupt;
    if (signal == SIGTERM)
        reason = StopReason::Terminate;
    else if (signal == SIGHUP)
        reason = StopReason::Hangup;
    StopReason none = StopReason::None;
    if (stopReason.compare_exchange_strong(none, reason))
        return;
    // The capture did not end on the first request (a plugin that hangs in stopCapture, say):
    // the second ends the process now, with the code of the first, and says so. Only
    // async-signal-safe calls here.
    const bool interrupt = signal == SIGINT;
    const ssize_t ignored =
        write(STDERR_FILENO, interrupt ? kSecondInterrupt : kSecondSignal,
              interrupt ? sizeof kSecondInterrupt - 1 : sizeof kSecondSignal - 1);
    (void)ignored;
    _exit(none == StopReason::Interrupt ? 130 : 143);
}

} // namespace

std::vector<std::string> arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

// Linux terminals take UTF-8 as it is.
void useUtf8Console() {}

namespace {

// This program's file, or "" where the system does not say.
std::string executablePath() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

} // namespace

std::string executableFolder() {
    const std::string file = executablePath();
    const std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? "." : file.substr(0, slash);
}

std::string executableFileName() {
    const std::string file = executablePath();
    return file.substr(file.rfind('/') + 1);
}

void installStopHandler() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // a second signal comes to onSignal too, which ends the process
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

StopReason stopRequested() {
    return stopReason.load();
}

bool systemHasReaders() {
    return false;
}

} // namespace kycap::os
