// The kycap-view command line: which reader, the zoom, and what the screen test asks for.
#ifndef KYCAP_TOOL_VIEW_CLI_H
#define KYCAP_TOOL_VIEW_CLI_H

#include <string>
#include <vector>

#include "host/common/reader_choice.h"

namespace kycap::tool {

struct ViewOptions {
    ReaderChoice reader = ReaderChoice::System;
    int zoom = 1;             // 1 or 2: screen pixels per image pixel, each way
    int frames = 0;           // stop capture after this many images (0: never)
    int quitAfterSeconds = 0; // close the window after this long (0: never)
    std::string saveLastPath; // where the image on show is saved when capture stops, or ""
    bool help = false;
};

// Parses argv[1...]. Throws ToolError (kExitUsage) with one line for anything it cannot use.
ViewOptions parseViewCommandLine(const std::vector<std::string>& args);

// What --help shows.
const char* viewUsageText();

// The file beside the --save-last image that says what the window showed when it was saved.
std::string viewStatePath(const std::string& saveLastPath);

} // namespace kycap::tool

#endif
