#include "os/pe.h"

#include <cstring>

namespace kycap::os {

namespace {
// The offset of the "PE\0\0" signature, or 0 when there is none (it never stands at 0).
std::size_t signatureAt(const std::uint8_t* bytes, std::size_t size) {
    if (size < 64 || bytes[0] != 'M' || bytes[1] != 'Z')
        return 0;
    const std::uint32_t pe =
        bytes[60] | bytes[61] << 8 | bytes[62] << 16 | static_cast<std::uint32_t>(bytes[63]) << 24;
    return pe != 0 && pe <= size - 4 && std::memcmp(bytes + pe, "PE\0\0", 4) == 0 ? pe : 0;
}
} // namespace

bool isPe(const std::uint8_t* bytes, std::size_t size) {
    return signatureAt(bytes, size) != 0;
}

std::uint16_t peMachine(const std::uint8_t* bytes, std::size_t size) {
    const std::size_t pe = signatureAt(bytes, size);
    if (pe == 0 || pe + 6 > size)
        return 0;
    return static_cast<std::uint16_t>(bytes[pe + 4] | bytes[pe + 5] << 8);
}

} // namespace kycap::os
