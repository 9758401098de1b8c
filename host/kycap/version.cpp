// kycap version: the tool's version.
#include "host/common/error.h"
#include "host/kycap/command.h"
#include "host/kycap/options.h"
#include "kycap_version.h"

namespace kycap::tool {

namespace {

// Empty, yet still needed as the options type that links parseVersion to runVersion in
// commandEntry.
struct VersionOptions {};

VersionOptions parseVersion(const std::vector<std::string>& args, ReaderChoice) {
    // The first element is accepted unread; with two or more, the message names only the second.
    if (args.size() > 1)
        usageError("unexpected argument '" + args[1] + "' for version");
    return {};
}

int runVersion(const VersionOptions&, const std::string&, std::ostream& out) {
    out << "kycap " << KYCAP_VERSION_STRING << '\n';
    return kExitOk;
}

} // namespace

// A const at namespace scope is private to its file unless declared extern.
extern const CommandEntry kVersionCommand = commandEntry<VersionOptions, parseVersion, runVersion>(
    "version", "  version   print the version of kycap\n", "usage: kycap version\n");

} // namespace kycap::tool
