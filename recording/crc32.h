// CRC-32 with zlib's and PNG's polynomial (0xEDB88320, ISO 3309), zlib's own: the recording
// file's block check and the PNG chunks kycap writes. A small library of its own (kycap_crc32),
// so that both use this one.
#ifndef KYCAP_RECORDING_CRC32_H
#define KYCAP_RECORDING_CRC32_H

#include <cstddef>
#include <cstdint>

namespace kycap::recording {

// The CRC of size bytes; pass the CRC so far as crc to continue one over several pieces.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);

} // namespace kycap::recording

#endif
