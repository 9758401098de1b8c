// kycap's commands. Each answers the exit code or throws ToolError.
#ifndef KYCAP_TOOL_COMMANDS_H
#define KYCAP_TOOL_COMMANDS_H

#include <ostream>
#include <string>

#include "host/kycap/cli.h"

namespace kycap::tool {

int runCapture(const CaptureOptions& options, const std::string& toolFolder, std::ostream& out);
int runInfo(ReaderChoice reader, const std::string& toolFolder, std::ostream& out);
// host/kycap/record.cpp
int runRecord(const CaptureOptions& options, const std::string& toolFolder, std::ostream& out);
int runReplay(const CaptureOptions& options, const std::string& toolFolder, std::ostream& out);
int runCorrect(const std::string& rawPath, const std::string& pngPath, std::ostream& out);

} // namespace kycap::tool

#endif
