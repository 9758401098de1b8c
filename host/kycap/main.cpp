// kycap: a small command-line host for the capture plugin. Every failure ends here as one
// line on stderr and a non-zero exit code.
#include <iostream>

#include "host/common/error.h"
#include "host/common/reader.h"
#include "host/kycap/cli.h"
#include "os/os.h"

namespace {

int report(kycap::tool::ExitCode code, std::string message) {
    for (char& c : message)
        if (c == '\n' || c == '\r')
            c = ' ';
    std::cout.flush();
    std::cerr << "kycap: " << message << std::endl;
    return code;
}

} // namespace

int main(int argc, char** argv) {
    using namespace kycap::tool;
    namespace os = kycap::os;
    try {
        os::useUtf8Console();
        const std::vector<std::string> args = os::arguments(argc, argv);
        const Command command = parseCommandLine(args, defaultReader());
        const int code = runCommand(command, os::executableFolder(), std::cout);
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
