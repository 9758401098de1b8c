// 8-bit grey PNG files that record their resolution (a pHYs chunk), so that viewers and
// matchers see the 500 dpi the plugin reports.
#ifndef KYCAP_TOOL_PNG_H
#define KYCAP_TOOL_PNG_H

#include <cstdint>
#include <string>
#include <vector>

namespace kycap::tool {

struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels; // rows top to bottom, width bytes each
};

// The PNG file's bytes; dpi 0 leaves the resolution unrecorded.
std::vector<std::uint8_t> encodeGreyPng(const std::uint8_t* pixels, int width, int height, int dpi);

// Writes the PNG file; throws ToolError naming the file when it cannot.
void writeGreyPng(const std::string& path, const std::uint8_t* pixels, int width, int height,
                  int dpi);

// The largest PNG file kycap reads.
constexpr std::uint64_t kMaxPngFileBytes = std::uint64_t{64} << 20;

// Reads any PNG as 8-bit grey; throws ToolError naming the file when it cannot.
GreyImage readGreyPng(const std::string& path);

// Decodes PNG file bytes as 8-bit grey; false when they are not a PNG stb can decode.
bool decodeGreyPng(const std::vector<std::uint8_t>& bytes, GreyImage& image);

// What a PNG's header says about it.
struct PngHeader {
    int width = 0;
    int height = 0;
    int bitDepth = 0;
    int colourType = 0; // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
};
// Reads the header of PNG file bytes; false when they do not start like a PNG file.
bool readPngHeader(const std::vector<std::uint8_t>& bytes, PngHeader& header);
// "8-bit grey", "16-bit RGBA", ...
std::string pngPixelFormat(const PngHeader& header);

// The resolution a PNG records in dots per inch, or 0 when it has no pHYs chunk in metres.
int pngDpi(const std::vector<std::uint8_t>& png);

} // namespace kycap::tool

#endif
