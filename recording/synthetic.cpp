// The synthetic frames of --no-images.
#include "recording/recording.h"

#include "geometry/frame_geometry.h"

namespace kycap::recording {

namespace {
constexpr std::size_t kFrameWidth = geometry::kRawWidth;
constexpr std::size_t kFrameBytes = geometry::kRawBytes;
} // namespace

// Ridges of a whorl, centred a little off the middle and shifted by the serial, so that
// consecutive frames differ: enough to see that images flow, nothing of anybody's finger.
std::vector<std::uint8_t> syntheticFrame(std::size_t length, std::uint32_t serial) {
    std::vector<std::uint8_t> frame(length, 0xFF);
    const std::size_t start = length > kFrameBytes ? length - kFrameBytes : 0;
    const long cx = 180 + static_cast<long>(serial % 7) * 4;
    const long cy = 150 + static_cast<long>(serial % 5) * 4;
    for (std::size_t i = start; i < length; ++i) {
        const long x = static_cast<long>((i - start) % kFrameWidth) - cx;
        const long y = static_cast<long>((i - start) / kFrameWidth) - cy;
        const long r2 = x * x + y * y;
        const bool inside = r2 < 130L * 130L;
        // Integer ridges: one period every 9 units of (distance squared / 64).
        frame[i] = inside ? ((r2 / 64 + serial) % 9 < 4 ? 60 : 200) : 235;
    }
    return frame;
}

void replaceImages(Recording& recording) {
    std::uint32_t serial = 0;
    for (Record& r : recording.records) {
        if (r.kind != Record::Kind::Call || r.function != Function::FT_acquireImage)
            continue;
        for (Output& o : r.outputs)
            if (o.argument == kBufferArgument)
                o.bytes = syntheticFrame(o.bytes.size(), ++serial);
    }
    recording.header.flags |= kFlagSyntheticImages;
}

} // namespace kycap::recording
