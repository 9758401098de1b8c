/*
 * Turns 8-bit grey pixels into PNG bytes, and reads PNG bytes back either as pixels or just for
 * their header facts and resolution. Encoding filters the rows, deflates them in one call and
 * wraps the result in chunks. Decoding pixels is left to stb, while the header and resolution
 * readers look at the bytes themselves and do not check chunk CRCs. The path-taking functions put
 * file access around the in-memory ones. Encoding reports failure through fail, the in-memory
 * readers through what they return.
 */
#include "host/common/png.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

#define ZLIB_CONST // input pointers to const
#include <zlib.h>

#include "host/common/error.h"
#include "host/common/files.h"
#include "kycap_stb.h"
#include "recording/crc32.h"

namespace kycap::tool {

namespace {

constexpr double kMetresPerInch = 0.0254;
constexpr std::size_t kSignatureBytes = 8;
constexpr std::uint8_t kSignature[kSignatureBytes] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kChunkOverhead = 12; // length, type, CRC
constexpr std::uint8_t kSubFilter = 1;
// Rows of a side this long are far beyond any image kycap makes, and keep the filtered image's
// size within what zlib counts on 32-bit Windows.
constexpr int kMaxPngSide = 1 << 15;

// Most significant byte first, the order PNG uses for its integers: 500 is appended as 00 00 01
// F4.
void putBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The caller must have checked that four bytes are there. Each is widened before its shift, so a
// first byte of 0x80 or more never lands in the sign bit of an int.
std::uint32_t getBigEndian(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

// A chunk: the length of its data, its type, the data, and the CRC of type and data.
void appendChunk(std::vector<std::uint8_t>& png, const char (&type)[5], const std::uint8_t* data,
                 std::size_t size) {
    // The length counts the data alone, neither type nor CRC, so IEND is written with 0.
    putBigEndian(png, static_cast<std::uint32_t>(size));
    // An index and not a pointer, since the insertions below may move the vector's storage.
    const std::size_t typeAt = png.size();
    // The array's fifth element is the terminating zero, which must stay out of the file.
    png.insert(png.end(), type, type + 4);
    if (size > 0)
        png.insert(png.end(), data, data + size);
    putBigEndian(png, recording::crc32(&png[typeAt], png.size() - typeAt));
}

// Runs of one byte are what the Sub filter leaves of a fingerprint: zlib's run-length strategy
// finds them in half the time of its fastest general level and packs them smaller.
bool deflateRows(const std::vector<std::uint8_t>& rows, std::vector<std::uint8_t>& out) {
    z_stream stream{};
    // Window bits of 15, being positive, give the zlib header and checksum that IDAT data must
    // have; a negative value would give bare deflate data.
    if (::deflateInit2(&stream, 1, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK)
        return false;
    // The worst case for this stream's settings, so it is asked for after deflateInit2. With that
    // much room the single Z_FINISH call below can finish without a loop.
    out.resize(::deflateBound(&stream, static_cast<uLong>(rows.size())));
    stream.next_in = rows.data();
    stream.avail_in = static_cast<uInt>(rows.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const bool done = ::deflate(&stream, Z_FINISH) == Z_STREAM_END;
    // Cuts the worst-case buffer down to the bytes deflate produced.
    out.resize(stream.total_out);
    ::deflateEnd(&stream);
    return done;
}

} // namespace

std::vector<std::uint8_t> encodeGreyPng(const std::uint8_t* pixels, int width, int height,
                                        int dpi) {
    const auto cannot = [&](const char* why) {
        fail("could not encode a " + std::to_string(width) + " x " + std::to_string(height) +
             " PNG (" + why + ")");
    };
    // Checked before any size is computed: a negative side would turn into a huge size_t. At the
    // limit the filtered image is 32769 * 32768 bytes, about 1 GiB, which still fits zlib's 32-bit
    // counts.
    if (width <= 0 || height <= 0 || width > kMaxPngSide || height > kMaxPngSide)
        cannot("no size a PNG file kycap writes can have");
    // Each row the Sub filter (a byte less its left neighbour), which leaves ridges as runs of
    // small differences; then deflate looking for runs only (docs/performance.md).
    const std::size_t rowBytes = static_cast<std::size_t>(width) + 1;
    // One byte more per row than there are pixels, for the filter type that PNG puts in front of
    // each row.
    std::vector<std::uint8_t> filtered(rowBytes * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * width;
        std::uint8_t* out = &filtered[static_cast<std::size_t>(y) * rowBytes];
        out[0] = kSubFilter;
        out[1] = row[0];
        // Differences wrap modulo 256 and the decoder's additions wrap back: pixels 12, 12, 10 are
        // stored as 12, 0, 254, and 12 + 254 gives 10 again.
        for (int x = 1; x < width; ++x)
            out[x + 1] = static_cast<std::uint8_t>(row[x] - row[x - 1]);
    }

    std::vector<std::uint8_t> png(std::begin(kSignature), std::end(kSignature));
    std::vector<std::uint8_t> header;
    putBigEndian(header, static_cast<std::uint32_t>(width));
    putBigEndian(header, static_cast<std::uint32_t>(height));
    // Depth 8, grey, deflate, filtered rows, no interlacing.
    for (std::uint8_t field : {8, 0, 0, 0, 0})
        header.push_back(field);
    appendChunk(png, "IHDR", header.data(), header.size());
    // Written ahead of IDAT, as PNG requires; pngDpi also stops looking at the first IDAT.
    if (dpi > 0) {
        std::vector<std::uint8_t> phys;
        // Rounding keeps the round trip exact for usual values: 500 dpi becomes 19685 per metre,
        // which pngDpi turns into 499.999 and rounds to 500.
        const auto perMetre = static_cast<std::uint32_t>(std::lround(dpi / kMetresPerInch));
        putBigEndian(phys, perMetre);
        putBigEndian(phys, perMetre);
        phys.push_back(1); // unit: the metre
        appendChunk(png, "pHYs", phys.data(), phys.size());
    }
    std::vector<std::uint8_t> data;
    if (!deflateRows(filtered, data))
        cannot("out of memory");
    appendChunk(png, "IDAT", data.data(), data.size());
    appendChunk(png, "IEND", nullptr, 0);
    return png;
}

void writeGreyPng(const std::string& path, const std::uint8_t* pixels, int width, int height,
                  int dpi) {
    writeFile(path, encodeGreyPng(pixels, width, height, dpi));
}

bool decodeGreyPng(const std::vector<std::uint8_t>& bytes, GreyImage& image) {
    int width = 0, height = 0, channels = 0;
    // stb takes the length as an int, so a longer input is refused before the cast could change
    // it.
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return false;
    // The final 1 asks for a single grey channel whatever the file holds; channels receives the
    // file's own count, which is not used.
    unsigned char* decoded = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()),
                                                   &width, &height, &channels, 1);
    if (!decoded)
        return false;
    // The image is written to only from here on, so a failed decode leaves the caller's as it was.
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
    // The signature, then IHDR first: length 13, type, width, height, depth, colour type.
    if (bytes.size() < kSignatureBytes + 8 + 13 ||
        std::memcmp(bytes.data(), kSignature, kSignatureBytes) != 0 ||
        std::memcmp(&bytes[kSignatureBytes + 4], "IHDR", 4) != 0)
        return false;
    const std::uint8_t* data = &bytes[kSignatureBytes + 8];
    // Clamped so that a stored size with its top bit set cannot turn negative: 0x80000000 reads as
    // 2147483647.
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
        // An unlisted number is shown as it stands, as in "8-bit colour type 5".
        kind = "colour type " + std::to_string(header.colourType);
    }
    return std::to_string(header.bitDepth) + "-bit " + kind;
}

int pngDpi(const std::vector<std::uint8_t>& png) {
    std::size_t at = kSignatureBytes;
    // Room for an empty chunk is the least that lets the length and type be read inside the
    // buffer.
    while (at + kChunkOverhead <= png.size()) {
        const std::uint32_t length = getBigEndian(&png[at]);
        // The loop condition makes this subtraction unable to wrap, whereas adding an untrusted
        // length to the position could where size_t has 32 bits.
        if (length > png.size() - at - kChunkOverhead)
            return 0;
        if (std::memcmp(&png[at + 4], "pHYs", 4) == 0 && length == 9) {
            const std::uint8_t* data = &png[at + 8];
            // Without the metre as unit the numbers give only an aspect ratio, and with unequal
            // axes no single dpi would be true.
            if (data[8] != 1 || getBigEndian(data) != getBigEndian(data + 4))
                return 0;
            return static_cast<int>(std::lround(getBigEndian(data) * kMetresPerInch));
        }
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0)
            return 0;
        // From the IHDR at 8, whose data is 13 bytes, this moves on to 8 + 12 + 13 = 33.
        at += kChunkOverhead + length;
    }
    return 0;
}

} // namespace kycap::tool
