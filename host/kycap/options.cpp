#include "host/kycap/options.h"

#include <cstdlib>

#include "host/common/error.h"
#include "host/common/nearest_name.h"

namespace kycap::tool {

void usageError(const std::string& message) {
    throw ToolError(kExitUsage, message);
}

int parseCount(const std::string& option, const std::string& text, int low, int high) {
    const std::string range =
        "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
    // The length limit keeps strtol within a 32-bit long. It counts leading zeros too: "007" is 7,
    // but ten digits are refused whatever their value.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        usageError(option + " wants " + range + ", not '" + text + "'");
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value < low || value > high)
        usageError(option + " wants " + range + ", not '" + text + "'");
    return static_cast<int>(value);
}

ReaderChoice parseReader(const std::string& text) {
    if (text == "sim")
        return ReaderChoice::Simulated;
    if (text == "system")
        return ReaderChoice::System;
    usageError("--reader wants 'sim' or 'system', not '" + text + "'");
}

bool OptionWalker::next() {
    // The index starts at 0 and is raised before use, so the first call steps over the command's
    // name.
    if (++index_ >= args_.size())
        return false;
    const std::string& arg = args_[index_];
    const std::size_t equals = arg.find('=');
    // Only the first '=' splits, so "--out=a=b" gives the value "a=b"; an argument without the
    // leading "--" stays whole, as a file name may hold '='.
    if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
        name_ = arg.substr(0, equals);
        inlineValue_ = arg.substr(equals + 1);
        hasInlineValue_ = true;
    } else {
        name_ = arg;
        hasInlineValue_ = false;
    }
    return true;
}

std::string OptionWalker::value() {
    if (hasInlineValue_)
        return inlineValue_;
    if (index_ + 1 >= args_.size())
        usageError(name_ + " needs a value");
    // Taking the following argument moves the walk past it, so next() does not see it as an
    // option. Call this once per option: a second call would take another argument.
    return args_[++index_];
}

void OptionWalker::noValue() const {
    if (hasInlineValue_)
        usageError(name_ + " takes no value");
}

void OptionWalker::unknown() const {
    if (isOption())
        usageError("unknown option '" + name_ + "' for " + command_ +
                   didYouMean(name_, optionsOf(command_)));
    usageError("unexpected argument '" + name_ + "' for " + command_);
}

} // namespace kycap::tool
