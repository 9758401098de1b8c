// kycap: a small command-line host for the capture plugin. Every failure ends here as one
// line on stderr and a non-zero exit code.
#include <iostream>

#include "host/common/error.h"
#include "host/common/os.h"
#include "host/kycap/cli.h"
#include "host/kycap/commands.h"
#include "kycap_version.h"

namespace {

int report(kycap::tool::ExitCode code, std::string message) {
    for (char& c : message)
        if (c == '\n' || c == '\r')
            c = ' ';
    std::cout.flush();
    std::cerr << "kycap: " << message << std::endl;
    return code;
}

int dispatch(const kycap::tool::Command& command) {
    using Kind = kycap::tool::Command::Kind;
    namespace tool = kycap::tool;
    switch (command.kind) {
    case Kind::Help:
        std::cout << tool::usageText(command.helpTopic);
        return tool::kExitOk;
    case Kind::Version:
        std::cout << "kycap " << KYCAP_VERSION_STRING << '\n';
        return tool::kExitOk;
    case Kind::Capture:
        return tool::runCapture(command.capture, tool::os::executableFolder(), std::cout);
    case Kind::Info:
        return tool::runInfo(command.capture.reader, tool::os::executableFolder(), std::cout);
    case Kind::Record:
        return tool::runRecord(command.capture, tool::os::executableFolder(), std::cout);
    case Kind::Replay:
        return tool::runReplay(command.capture, tool::os::executableFolder(), std::cout);
    case Kind::Correct:
        return tool::runCorrect(command.rawPath, command.pngPath, std::cout);
    }
    return tool::kExitFailure;
}

} // namespace

int main(int argc, char** argv) {
    using namespace kycap::tool;
    try {
        os::useUtf8Console();
        const std::vector<std::string> args = os::arguments(argc, argv);
        const int code = dispatch(parseCommandLine(args, os::defaultReader()));
        std::cout.flush();
        if (!std::cout)
            return report(kExitFailure, "could not write the output");
        return code;
    } catch (const ToolError& error) {
        return report(error.exitCode(), error.what());
    } catch (const std::bad_alloc&) {
        return report(kExitFailure, "out of memory");
    } catch (const std::exception& error) {
        return report(kExitFailure, error.what());
    } catch (...) {
        return report(kExitFailure, "unexpected failure");
    }
}
