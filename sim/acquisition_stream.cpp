#include "sim/acquisition_stream.h"

#include <algorithm>
#include <cstring>

namespace dpsim {

namespace {
void putWord(std::uint8_t* header, std::size_t offset, std::uint32_t value) {
    for (int k = 0; k < 4; ++k)
        header[offset + k] = static_cast<std::uint8_t>(value >> (8 * k));
}
} // namespace

void writeAcquisitionStream(std::uint8_t* buffer, std::uint32_t limit, std::uint32_t length,
                            const std::uint8_t* frame, std::uint32_t serial) {
    limit = std::min(limit, length);
    const std::uint32_t frameBytes = kycap::reader::kFrameBytes;
    const std::uint32_t before = length > frameBytes ? length - frameBytes : 0;
    // Little-endian words: a tag, the header's size, the frame geometry and a frame serial.
    std::uint8_t header[kAcquisitionHeaderBytes] = {'K', 'Y', 'S', 'F'};
    putWord(header, 4, kAcquisitionHeaderBytes);
    putWord(header, 8, kycap::reader::kFrameWidth);
    putWord(header, 12, kycap::reader::kFrameHeight);
    putWord(header, 16, frameBytes);
    putWord(header, 20, serial);

    const std::uint32_t headerEnd = std::min(before, limit);
    const std::uint32_t fromHeader = std::min(headerEnd, kAcquisitionHeaderBytes);
    std::memcpy(buffer, header, fromHeader);
    std::memset(buffer + fromHeader, 0, headerEnd - fromHeader);
    if (limit > before) {
        // A length below the frame's size starts inside the frame.
        const std::uint32_t skipped = length < frameBytes ? frameBytes - length : 0;
        std::memcpy(buffer + before, frame + skipped, limit - before);
    }
}

} // namespace dpsim
