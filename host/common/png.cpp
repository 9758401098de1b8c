/*
 * Turns 8-bit grey pixels into PNG bytes and back, and reads a PNG's header and resolution
 * straight from its bytes. Pixel coding is left to stb, while the pHYs chunk that carries the
 * resolution is built, inserted and found here by hand. Encoding runs in memory first, then the
 * chunk is spliced in, and only then is a file written. The header and resolution readers decode
 * no pixels, so they work on the raw bytes alone. No state is shared between calls apart from
 * stb's own failure reason.
 */
#include "host/common/png.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "host/common/error.h"
#include "host/common/files.h"
#include "kycap_stb.h"
#include "recording/crc32.h"

namespace kycap::tool {

namespace {

constexpr double kMetresPerInch = 0.0254;
constexpr std::size_t kSignatureBytes = 8;
constexpr std::size_t kChunkOverhead = 12; // length, type, CRC

void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Needs four readable bytes. Each is widened before its shift, since a byte of 0x80 or more
// shifted by 24 would overflow an int.
std::uint32_t getBigEndian(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

// A pHYs chunk: pixels per metre in x and y, unit 1 (metre).
std::vector<std::uint8_t> physChunk(int dpi) {
    // 300 dpi gives 300 / 0.0254 = 11811.02, stored as 11811; pngDpi turns that back into 299.9994
    // and rounds it to 300.
    const auto perMetre = static_cast<std::uint32_t>(std::lround(dpi / kMetresPerInch));
    std::vector<std::uint8_t> chunk;
    putBigEndian(chunk, 9);
    for (char c : {'p', 'H', 'Y', 's'})
        chunk.push_back(static_cast<std::uint8_t>(c));
    putBigEndian(chunk, perMetre);
    putBigEndian(chunk, perMetre);
    chunk.push_back(1);
    // The CRC covers the type and the data but not the length, hence the 4 bytes skipped.
    putBigEndian(chunk, recording::crc32(chunk.data() + 4, chunk.size() - 4));
    return chunk;
}

} // namespace

// Pixels must hold width * height bytes, row after row without padding. A dpi of 0 or less leaves
// the resolution out.
std::vector<std::uint8_t> encodeGreyPng(const std::uint8_t* pixels, int width, int height,
                                        int dpi) {
    std::vector<std::uint8_t> png;
    // Captures nothing, so that it converts to the plain function pointer stb takes; the vector
    // travels through context.
    const auto append = [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<std::uint8_t>*>(context);
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        out->insert(out->end(), bytes, bytes + size);
    };
    if (!stbi_write_png_to_func(append, &png, width, height, 1, pixels, width) || png.empty())
        fail("could not encode a " + std::to_string(width) + " x " + std::to_string(height) +
             " PNG (out of memory)");
    if (dpi > 0) {
        // pHYs must come before the image data; right after IHDR is the customary place.
        const std::size_t afterHeader = kSignatureBytes + kChunkOverhead + 13;
        const std::vector<std::uint8_t> phys = physChunk(dpi);
        // Offset 33 is the 8-byte signature plus the 25-byte IHDR chunk.
        png.insert(png.begin() + static_cast<std::ptrdiff_t>(afterHeader), phys.begin(),
                   phys.end());
    }
    return png;
}

void writeGreyPng(const std::string& path, const std::uint8_t* pixels, int width, int height,
                  int dpi) {
    writeFile(path, encodeGreyPng(pixels, width, height, dpi));
}

// On false, image keeps what it held before.
bool decodeGreyPng(const std::vector<std::uint8_t>& bytes, GreyImage& image) {
    int width = 0, height = 0, channels = 0;
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return false;
    // The last argument asks for one channel, so a colour image arrives as grey; channels receives
    // the file's own count and goes unused.
    unsigned char* decoded = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()),
                                                   &width, &height, &channels, 1);
    if (!decoded)
        return false;
    image.width = width;
    image.height = height;
    image.pixels.assign(decoded, decoded + static_cast<std::size_t>(width) * height);
    stbi_image_free(decoded);
    return true;
}

GreyImage readGreyPng(const std::string& path) {
    const std::vector<std::uint8_t> bytes = readFile(path, kMaxPngFileBytes);
    GreyImage image;
    if (!decodeGreyPng(bytes, image))
        fail(path + " is not a PNG image kycap can read (" + stbi_failure_reason() + ")");
    return image;
}

bool readPngHeader(const std::vector<std::uint8_t>& bytes, PngHeader& header) {
    static const std::uint8_t signature[kSignatureBytes] = {0x89, 'P',  'N',  'G',
                                                            '\r', '\n', 0x1A, '\n'};
    // The signature, then IHDR first: length 13, type, width, height, depth, colour type.
    if (bytes.size() < kSignatureBytes + 8 + 13 ||
        std::memcmp(bytes.data(), signature, kSignatureBytes) != 0 ||
        std::memcmp(&bytes[kSignatureBytes + 4], "IHDR", 4) != 0)
        return false;
    const std::uint8_t* data = &bytes[kSignatureBytes + 8];
    // Clamped so that a value above the int range does not turn negative.
    header.width = static_cast<int>(std::min<std::uint32_t>(getBigEndian(data), 0x7FFFFFFF));
    header.height = static_cast<int>(std::min<std::uint32_t>(getBigEndian(data + 4), 0x7FFFFFFF));
    header.bitDepth = data[8];
    header.colourType = data[9];
    return true;
}

std::string pngPixelFormat(const PngHeader& header) {
    std::string kind;
    switch (header.colourType) {
    case 0:
        kind = "grey";
        break;
    case 2:
        kind = "RGB";
        break;
    case 3:
        kind = "palette";
        break;
    case 4:
        kind = "grey and alpha";
        break;
    case 6:
        kind = "RGBA";
        break;
    default:
        kind = "colour type " + std::to_string(header.colourType);
    }
    return std::to_string(header.bitDepth) + "-bit " + kind;
}

// Walks the chunks from the end of the signature, which it does not check itself. Gives 0 when no
// usable resolution is found.
int pngDpi(const std::vector<std::uint8_t>& png) {
    std::size_t at = kSignatureBytes;
    while (at + kChunkOverhead <= png.size()) {
        const std::uint32_t length = getBigEndian(&png[at]);
        // The loop condition keeps this subtraction from wrapping, and comparing this way avoids a
        // sum that could overflow with a huge length.
        if (length > png.size() - at - kChunkOverhead)
            return 0;
        if (std::memcmp(&png[at + 4], "pHYs", 4) == 0 && length == 9) {
            const std::uint8_t* data = &png[at + 8];
            // Without the metre unit the numbers give only an aspect ratio, and unequal axes have
            // no single dpi.
            if (data[8] != 1 || getBigEndian(data) != getBigEndian(data + 4))
                return 0;
            return static_cast<int>(std::lround(getBigEndian(data) * kMetresPerInch));
        }
        // pHYs must precede the image data, so the search can end here.
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0)
            return 0;
        at += kChunkOverhead + length;
    }
    return 0;
}

} // namespace kycap::tool
