#include "sim/acquisition_stream.h"

#include <algorithm>
#include <cstring>

namespace dpsim {

namespace {
void putWord(std::uint8_t* header, std::size_t offset, std::uint32_t value) {
    for (int k = 0; k < 4; ++k)
        header[offset + k] = static_cast<std::uint8_t>(value >> (8 * k));
}

// Writes the first `limit` bytes of a stream of `length` bytes whose last kFrameBytes are
// `frame` and whose bytes before it are `prefix` (zeros past its prefixBytes).
void writeStream(std::uint8_t* buffer, std::uint32_t limit, std::uint32_t length,
                 const std::uint8_t* prefix, std::uint32_t prefixBytes, const std::uint8_t* frame) {
    limit = std::min(limit, length);
    const std::uint32_t frameBytes = kycap::reader::kFrameBytes;
    const std::uint32_t before = length > frameBytes ? length - frameBytes : 0;
    const std::uint32_t headerEnd = std::min(before, limit);
    const std::uint32_t fromPrefix = std::min(headerEnd, prefixBytes);
    std::memcpy(buffer, prefix, fromPrefix);
    std::memset(buffer + fromPrefix, 0, headerEnd - fromPrefix);
    if (limit > before) {
        // A length below the frame's size starts inside the frame.
        const std::uint32_t skipped = length < frameBytes ? frameBytes - length : 0;
        std::memcpy(buffer + before, frame + skipped, limit - before);
    }
}
} // namespace

void writeAcquisitionStream(std::uint8_t* buffer, std::uint32_t limit, std::uint32_t length,
                            const std::uint8_t* frame, std::uint32_t serial) {
    // Little-endian words: a tag, the header's size, the frame geometry and a frame serial.
    std::uint8_t header[kAcquisitionHeaderBytes] = {'K', 'Y', 'S', 'F'};
    putWord(header, 4, kAcquisitionHeaderBytes);
    putWord(header, 8, kycap::reader::kFrameWidth);
    putWord(header, 12, kycap::reader::kFrameHeight);
    putWord(header, 16, kycap::reader::kFrameBytes);
    putWord(header, 20, serial);
    writeStream(buffer, limit, length, header, kAcquisitionHeaderBytes, frame);
}

void writeSensorRows(std::uint8_t* buffer, std::uint32_t limit, std::uint32_t length,
                     const std::uint8_t* leadRow, const std::uint8_t* frame) {
    writeStream(buffer, limit, length, leadRow, kycap::reader::kFrameWidth, frame);
}

} // namespace dpsim
