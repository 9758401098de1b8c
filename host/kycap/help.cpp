// kycap help: the overview, or one command's help.
#include "host/common/error.h"
#include "host/kycap/cli.h"
#include "host/kycap/command.h"
#include "host/kycap/commands.h"
#include "host/kycap/options.h"

namespace kycap::tool {

namespace {

// The first argument is the command's own name, so a topic is the second: 'help capture' gives
// "capture", plain 'help' an empty topic, and a third argument is refused.
HelpOptions parseHelp(const std::vector<std::string>& args, ReaderChoice) {
    if (args.size() > 2)
        usageError("unexpected argument '" + args[2] + "' for help");
    return HelpOptions{args.size() == 2 ? args[1] : std::string()};
}

int runHelp(const HelpOptions& options, const std::string&, std::ostream& out) {
    out << usageText(options.topic);
    return kExitOk;
}

} // namespace

extern const CommandEntry kHelpCommand = commandEntry<HelpOptions, parseHelp, runHelp>(
    "help", "  help      this text, or with a COMMAND, that command's options\n",
    "usage: kycap help [COMMAND]\n\nThe overview, or one command's help.\n");

} // namespace kycap::tool
