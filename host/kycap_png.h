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

// Reads any PNG as 8-bit grey; throws ToolError naming the file when it cannot.
GreyImage readGreyPng(const std::string& path);

// The resolution a PNG records in dots per inch, or 0 when it has no pHYs chunk in metres.
int pngDpi(const std::vector<std::uint8_t>& png);

} // namespace kycap::tool

#endif
