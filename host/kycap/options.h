// What every command's option parser uses: the usage error, whole numbers, the reader choice
// and the walk over "--name value" and "--name=value".
#ifndef KYCAP_TOOL_OPTIONS_H
#define KYCAP_TOOL_OPTIONS_H

#include <string>
#include <vector>

#include "host/common/reader_choice.h"

namespace kycap::tool {

// Throws ToolError (kExitUsage) with the message; parseCommandLine adds the pointer to the
// command's help.
[[noreturn]] void usageError(const std::string& message);

// The long options a command's help names (cli.cpp), for the nearest one to a typo.
std::vector<std::string> optionsOf(const std::string& command);

// Digits only, from low to high: strtol would also take " 2", "+2" and "-0".
int parseCount(const std::string& option, const std::string& text, int low, int high);

// "sim" or "system".
ReaderChoice parseReader(const std::string& text);

// Walks the options of one command; args[0] is the command's name.
class OptionWalker {
  public:
    OptionWalker(const std::vector<std::string>& args, std::string command)
        : args_(args), command_(std::move(command)) {}

    bool next();
    const std::string& name() const { return name_; }
    bool isOption() const { return name_.size() > 1 && name_[0] == '-'; }
    std::string value();
    void noValue() const;
    [[noreturn]] void unknown() const;

  private:
    const std::vector<std::string>& args_;
    std::string command_;
    std::size_t index_ = 0;
    std::string name_;
    std::string inlineValue_;
    bool hasInlineValue_ = false;
};

} // namespace kycap::tool

#endif
