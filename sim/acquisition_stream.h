// What FT_acquireImage writes: a small header of ours, then the raw frame, so that the frame is
// the last kFrameBytes of the length reported.
#ifndef DPSIM_ACQUISITION_STREAM_H
#define DPSIM_ACQUISITION_STREAM_H

#include <cstdint>

#include "reader/reader_api.h"

namespace dpsim {

constexpr std::uint32_t kAcquisitionHeaderBytes = 128;
// The length reported and the buffer size the device record asks for, unless overridden.
constexpr std::uint32_t kNaturalAcquisitionBytes =
    kAcquisitionHeaderBytes + kycap::reader::kFrameBytes;

// Writes the first `limit` bytes of a stream of `length` bytes whose last kFrameBytes are
// `frame` and whose bytes before it are the header (zeros past its 128 bytes). A length below
// kFrameBytes holds only the frame's tail. Nothing beyond `limit` is touched.
void writeAcquisitionStream(std::uint8_t* buffer, std::uint32_t limit, std::uint32_t length,
                            const std::uint8_t* frame, std::uint32_t serial);

} // namespace dpsim

#endif
