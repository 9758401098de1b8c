// The headers of a Windows program or library (PE) as kycap reads them: to tell a file given
// as a frame for what it is, and a reader library that Windows cannot load for its machine.
#ifndef KYCAP_OS_PE_H
#define KYCAP_OS_PE_H

#include <cstddef>
#include <cstdint>

namespace kycap::os {

// Whether bytes begin a PE file: "MZ", and at the offset in byte 60 the "PE" signature.
bool isPe(const std::uint8_t* bytes, std::size_t size);
// The machine a PE file is built for, from its COFF header; 0 when bytes are no PE file or end
// before the field.
std::uint16_t peMachine(const std::uint8_t* bytes, std::size_t size);

} // namespace kycap::os

#endif
