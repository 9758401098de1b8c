// The zlib streams of the recording file, with stb's compressor (stb_image_write) and
// inflater (stb_image), from the one build of stb every program links (kycap_stb).
#include "recording/recording.h"

#include <cstdlib>

#include "kycap_stb.h"

namespace kycap::recording {

namespace {
// Level 8, stb's default for PNG files: frames are compressed once, when the recording is
// written, so the slower levels cost little.
constexpr int kQuality = 8;
} // namespace

std::vector<std::uint8_t> compress(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxOutputBytes)
        return {};
    int length = 0;
    // stb takes a non-const pointer but only reads the input.
    unsigned char* packed = stbi_zlib_compress(const_cast<unsigned char*>(data),
                                               static_cast<int>(size), &length, kQuality);
    if (!packed)
        return {};
    std::vector<std::uint8_t> out(packed, packed + length);
    std::free(packed); // kycap_stb keeps stb's default allocator
    return out;
}

bool inflate(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out,
             std::size_t expected) {
    if (size > kMaxOutputBytes * 2u || expected > kMaxOutputBytes)
        return false;
    out.assign(expected + 1, 0); // one spare byte: a stream that inflates to more is refused
    const int got =
        stbi_zlib_decode_buffer(reinterpret_cast<char*>(out.data()), static_cast<int>(out.size()),
                                reinterpret_cast<const char*>(data), static_cast<int>(size));
    if (got < 0 || static_cast<std::size_t>(got) != expected)
        return false;
    out.resize(expected);
    return true;
}

} // namespace kycap::recording
