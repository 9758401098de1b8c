// What kycap correct takes as a raw frame file (anything but a PNG, which the PNG reader
// judges): exactly one 384 x 289 frame, or one acquisition of the sensor family, a leading row
// and then the frame. Any other length only when the user says that the file's last bytes are
// the frame. A file that starts as a known image, program or archive is refused by name,
// whatever its length (corrected, it would only be noise), unless the user says it is raw.
#ifndef KYCAP_TOOL_RAW_INPUT_H
#define KYCAP_TOOL_RAW_INPUT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "imaging/correction.h"

namespace kycap::tool {

// The sensor's full acquisition: one leading row, then the frame.
constexpr std::size_t kSensorRowBytes =
    static_cast<std::size_t>(imaging::kRawWidth) * (imaging::kRawHeight + 1);     // 111360
constexpr std::size_t kFrameBytes = static_cast<std::size_t>(imaging::kRawBytes); // 110976

// The command-line option with which the user says that the last kFrameBytes of a file of
// any other length are the frame.
constexpr const char* kFrameAtEndOption = "--frame-at-end";

// The option with which the user says that the file is raw bytes whatever its first bytes
// look like: no signature is looked for, not even PNG's.
constexpr const char* kTakeAsRawOption = "--raw";

struct RawInput {
    bool accepted = false;
    std::size_t frameOffset = 0; // the frame is bytes [frameOffset, frameOffset + kFrameBytes)
    // Accepted: what the file was ("a raw 384 x 289 frame", ...). Refused: why, as the rest of
    // a sentence that starts with the file's name ("is a JPEG image, ...").
    std::string description;
};

// The format a file starting with these bytes is known to be ("a JPEG image", "a Windows
// program or library (PE)", ...), or an empty string when the bytes match no known
// signature. PNG is among them: a PNG reaching the raw check is one the PNG reader could not
// take.
std::string knownFormatOf(const std::uint8_t* bytes, std::size_t size);

// Checks a whole raw file; frameAtEnd is the user's kFrameAtEndOption, takeAsRaw the user's
// kTakeAsRawOption.
RawInput checkRawInput(const std::uint8_t* bytes, std::size_t size, bool frameAtEnd,
                       bool takeAsRaw = false);

// How a refusal by signature ends: the option that overrides it, as "; if it is ...".
std::string takeAsRawHint();

} // namespace kycap::tool

#endif
