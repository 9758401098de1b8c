// Which reader library the plugin ends up using: both tools offer the choice on their command
// lines, and the shared code loads what was chosen.
#ifndef KYCAP_TOOL_READER_CHOICE_H
#define KYCAP_TOOL_READER_CHOICE_H

namespace kycap::tool {

enum class ReaderChoice {
    System,    // whatever dpFpFns.dll the system's library search finds: a real reader
    Simulated, // our simulated reader, from the simulator folder beside the tool
};

} // namespace kycap::tool

#endif
