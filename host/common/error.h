// How the kycap tool fails: one exception type that carries the line for stderr and the
// process exit code, caught once in main.
#ifndef KYCAP_TOOL_ERROR_H
#define KYCAP_TOOL_ERROR_H

#include <stdexcept>
#include <string>

namespace kycap::tool {

// Exit codes, documented in the tool's help and in the README.
enum ExitCode : int {
    kExitOk = 0,
    kExitFailure = 1,       // something went wrong; the message says what
    kExitUsage = 2,         // bad command line
    kExitTimedOut = 3,      // no reader, or no image, within the time-out
    kExitIncomplete = 4,    // replay: the recording is cut short (read and replayed up to there)
    kExitInterrupted = 130, // Ctrl-C before the capture was complete (the shells' convention)
    kExitTerminated = 143,  // a termination request (SIGTERM, SIGHUP; Windows: the console
                            // closing, logoff, shutdown) before the capture was complete
};

class ToolError : public std::runtime_error {
  public:
    ToolError(ExitCode code, const std::string& message)
        : std::runtime_error(message), code_(code) {}
    ExitCode exitCode() const { return code_; }

  private:
    ExitCode code_;
};

[[noreturn]] inline void fail(const std::string& message) {
    throw ToolError(kExitFailure, message);
}

} // namespace kycap::tool

#endif
