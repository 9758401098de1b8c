// The zlib streams of the recording file.
#include "recording/recording.h"

#include <zlib.h>

namespace kycap::recording {

namespace {
// Frames are compressed once, when the recording is written, and the recorder does it on the
// caller's thread: zlib's default level is within a few per cent of its best on frames, at a
// fraction of the time.
constexpr int kLevel = Z_DEFAULT_COMPRESSION;
} // namespace

std::vector<std::uint8_t> compress(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxOutputBytes)
        return {};
    std::vector<std::uint8_t> out(::compressBound(static_cast<uLong>(size)));
    uLongf length = static_cast<uLongf>(out.size());
    if (::compress2(out.data(), &length, data, static_cast<uLong>(size), kLevel) != Z_OK)
        return {};
    out.resize(length);
    return out;
}

bool inflate(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out,
             std::size_t expected) {
    if (size > kMaxOutputBytes * 2u || expected > kMaxOutputBytes)
        return false;
    out.assign(expected + 1, 0); // one spare byte: a stream that inflates to more is refused
    uLongf got = static_cast<uLongf>(out.size());
    if (::uncompress(out.data(), &got, data, static_cast<uLong>(size)) != Z_OK || got != expected)
        return false;
    out.resize(expected);
    return true;
}

} // namespace kycap::recording
