// The name a user most likely meant when they typed one that does not exist: for the tools'
// usage errors ("unknown option '--frams'; did you mean '--frames'?").
#ifndef KYCAP_TOOL_NEAREST_NAME_H
#define KYCAP_TOOL_NEAREST_NAME_H

#include <string>
#include <vector>

namespace kycap::tool {

// The one of names closest to typed (fewest characters inserted, removed, replaced or two
// swapped), if it is close enough to be a slip: at most 2 such edits, and fewer than half of
// typed's characters. "" when none is (the first on a tie).
std::string nearestName(const std::string& typed, const std::vector<std::string>& names);

// "; did you mean 'NAME'?" for nearestName's answer, or "" when there is none.
std::string didYouMean(const std::string& typed, const std::vector<std::string>& names);

// The long options a help text names ("--frames", ...), each once, in the order it names
// them: the help is where a command's options are listed.
std::vector<std::string> optionsNamedIn(const std::string& help);

} // namespace kycap::tool

#endif
