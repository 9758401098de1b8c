#include "host/kycap/frame_file.h"

#include "host/common/error.h"
#include "host/common/files.h"
#include "host/common/png.h"
#include "host/common/raw_input.h"
#include "imaging/correction.h"

namespace kycap::tool {

namespace {

using imaging::kRawBytes;
using imaging::kRawHeight;
using imaging::kRawWidth;

// The sensor family's full geometry: one row more than the frame. The frame is its last rows,
// as it is the last bytes of what the reader delivers.
constexpr int kSensorHeight = kRawHeight + 1;

std::string size(int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// The frame is the last kRawBytes of pixels, as in the plugin.
std::vector<std::uint8_t> lastFrameOf(const std::vector<std::uint8_t>& pixels) {
    return std::vector<std::uint8_t>(pixels.end() - kRawBytes, pixels.end());
}

RawFrameFile fromPng(const std::string& path, const std::vector<std::uint8_t>& bytes,
                     const PngHeader& header) {
    const bool shapeFits = header.width == kRawWidth &&
                           (header.height == kRawHeight || header.height == kSensorHeight);
    const std::string found = size(header.width, header.height) + " PNG, " + pngPixelFormat(header);
    if (!shapeFits || header.bitDepth != 8 || header.colourType != 0)
        fail(path + " is a " + found + "; " + acceptedFrameFiles() + takeAsRawHint());
    GreyImage image;
    if (!decodeGreyPng(bytes, image) || image.width != header.width ||
        image.height != header.height)
        fail(path + " is a damaged " + found + " (its image data cannot be decoded)" +
             takeAsRawHint());
    RawFrameFile file;
    file.frame = lastFrameOf(image.pixels);
    file.source = "a " + found + (header.height == kSensorHeight ? ", its last 289 rows" : "");
    return file;
}

} // namespace

std::string acceptedFrameFiles() {
    return "correct takes a grey 8-bit PNG of 384 x 289 (as capture --save-raw writes) or "
           "384 x 290 (its last 289 rows), or a raw file of 110976 bytes (384 x 289 grey bytes, "
           "row by row) or 111360 (384 x 290: its last 289 rows); a longer raw file, up to "
           "16 MiB, only with " +
           std::string(kFrameAtEndOption) + " (its last 110976 bytes)";
}

RawFrameFile readRawFrame(const std::string& path, bool frameAtEnd, bool takeAsRaw) {
    const std::vector<std::uint8_t> bytes = readFile(path, kMaxRawFileBytes, acceptedFrameFiles());
    PngHeader header;
    if (!takeAsRaw && readPngHeader(bytes, header))
        return fromPng(path, bytes, header);
    const RawInput input = checkRawInput(bytes.data(), bytes.size(), frameAtEnd, takeAsRaw);
    if (!input.accepted) {
        // Too short to be a frame says nothing of what would be: add that.
        const bool tooShort =
            bytes.size() < kFrameBytes && knownFormatOf(bytes.data(), bytes.size()).empty();
        fail(path + " " + input.description + (tooShort ? "; " + acceptedFrameFiles() : ""));
    }
    RawFrameFile file;
    const auto frame = bytes.begin() + static_cast<std::ptrdiff_t>(input.frameOffset);
    file.frame.assign(frame, frame + kRawBytes);
    file.source = input.description;
    return file;
}

} // namespace kycap::tool
