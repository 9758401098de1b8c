// Names for the interface's result and event codes, as kycap prints them.
#ifndef KYCAP_TOOL_CODES_H
#define KYCAP_TOOL_CODES_H

#include <string>

#include "include/KyCaptureBase.h"

namespace kycap::tool {

// "Ok", "NotInitialized (-9)", or "unknown result -3".
std::string resultName(CaptureResult result);
// "plugged", "finger down", ..., or "event 17".
std::string eventName(CaptureEvent event);

} // namespace kycap::tool

#endif
