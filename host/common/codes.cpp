/*
 * Turns result and event codes into printable text: each function scans its constant table from
 * the front and falls back to the bare number when no entry matches, so every value yields some
 * text.
 */
#include "host/common/codes.h"

namespace kycap::tool {

namespace {
struct Named {
    int code;
    const char* name;
};

// A result code without an entry here still prints, but only as unknown with its number, so a new
// code needs its line in this table.
constexpr Named kResults[] = {
    {Ok, "Ok"},
    {LibraryLoadFailed, "LibraryLoadFailed"},
    {UnknownSensor, "UnknownSensor"},
    {NotSupported, "NotSupported"},
    {AlreadyInitialized, "AlreadyInitialized"},
    {ThreadStartFailed, "ThreadStartFailed"},
    {NotInitialized, "NotInitialized"},
    {WrongThread, "WrongThread"},
    {AlreadyCapturing, "AlreadyCapturing"},
    {NotCapturing, "NotCapturing"},
};

constexpr Named kEvents[] = {
    {FingerUp, "finger up"},
    {FingerDown, "finger down"},
    {SensorUnplugged, "unplugged"},
    {SensorPlugged, "plugged"},
};
} // namespace

std::string resultName(CaptureResult result) {
    for (const Named& named : kResults)
        if (named.code == result)
            return result == Ok ? named.name
                                : std::string(named.name) + " (" + std::to_string(result) + ")";
    return "unknown result " + std::to_string(result);
}

std::string eventName(CaptureEvent event) {
    for (const Named& named : kEvents)
        if (named.code == event)
            return named.name;
    return "event " + std::to_string(event);
}

} // namespace kycap::tool
