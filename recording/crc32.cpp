#include "recording/crc32.h"

#include <zlib.h>

namespace kycap::recording {

std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
    // zlib counts in uInt, which may be narrower than size_t.
    constexpr std::size_t kPiece = std::size_t{1} << 30;
    uLong running = crc;
    while (size > 0) {
        const std::size_t piece = size < kPiece ? size : kPiece;
        running = ::crc32(running, data, static_cast<uInt>(piece));
        data += piece;
        size -= piece;
    }
    return static_cast<std::uint32_t>(running);
}

} // namespace kycap::recording
