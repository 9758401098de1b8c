// kycap version: the tool's version.
#include "host/common/error.h"
#include "host/kycap/command.h"
#include "host/kycap/options.h"
#include "kycap_version.h"

namespace kycap::tool {

extern const CommandEntry kVersionCommand = {
    "version", "  version   the tool's version\n", "usage: kycap version\n",
    [](const std::vector<std::string>& args, ReaderChoice) -> std::any {
        if (args.size() > 1)
            usageError("unexpected argument '" + args[1] + "' for version");
        return {};
    },
    [](const Command&, const std::string&, std::ostream& out) {
        out << "kycap " << KYCAP_VERSION_STRING << '\n';
        return int{kExitOk};
    }};

} // namespace kycap::tool
