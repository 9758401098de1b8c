// What FT_acquireImage writes: a small header of ours, then the raw frame, so that the frame is
// the last kFrameBytes of the length reported. In the realistic profile: the sensor's rows as
// the family's sensor delivers them, a leading row and then the frame's 289.
#ifndef DPSIM_ACQUISITION_STREAM_H
#define DPSIM_ACQUISITION_STREAM_H

#include <cstdint>

#include "reader/reader_api.h"
#include "sim/dpsim.h"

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

// The realistic profile's acquisition: 290 sensor rows of 384 bytes.
constexpr std::uint32_t kSensorRowAcquisitionBytes =
    kycap::reader::kFrameBytes + kycap::reader::kFrameWidth; // 111360
// The control header states it for C callers.
static_assert(kSensorRowAcquisitionBytes == DPSIM_SENSOR_ROW_BYTES);
// As writeAcquisitionStream, with the leading row (kFrameWidth bytes) in place of the header.
void writeSensorRows(std::uint8_t* buffer, std::uint32_t limit, std::uint32_t length,
                     const std::uint8_t* leadRow, const std::uint8_t* frame);

} // namespace dpsim

#endif
