// The frame files kycap correct takes: what capture --save-raw writes, the sensor family's own
// 384 x 290 captures, as PNG or raw bytes, and, when the user says the frame is at their end,
// longer raw files such as reader acquisition dumps.
#ifndef KYCAP_TOOL_FRAME_FILE_H
#define KYCAP_TOOL_FRAME_FILE_H

#include <cstdint>
#include <string>
#include <vector>

namespace kycap::tool {

// The largest raw file read: far beyond any acquisition buffer a reader asks for.
constexpr std::uint64_t kMaxRawFileBytes = std::uint64_t{16} << 20;

struct RawFrameFile {
    std::vector<std::uint8_t> frame; // 384 x 289 grey bytes, row by row
    std::string source;              // what the file was, for the report line
};

// Reads the frame from a file of any accepted kind; throws ToolError saying what the file is
// and what is accepted otherwise. frameAtEnd is correct's --frame-at-end: a raw file of any
// length from one frame up is then taken as ending with the frame. takeAsRaw is --raw: the
// file is raw bytes, whatever its first bytes look like (a PNG's among them).
RawFrameFile readRawFrame(const std::string& path, bool frameAtEnd, bool takeAsRaw = false);

// What readRawFrame accepts, in a sentence.
std::string acceptedFrameFiles();

} // namespace kycap::tool

#endif
