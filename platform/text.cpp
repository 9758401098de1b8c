// The one way our answers fill a caller's buffer, for both backends and the programs' OS library.
#include "platform/platform.h"

#include <cstring>

namespace kycap::platform {

void copyText(const char* from, std::size_t length, char* text, std::size_t size) {
    if (!text || size == 0)
        return;
    const std::size_t n = length < size - 1 ? length : size - 1;
    std::memcpy(text, from, n);
    text[n] = '\0';
}

} // namespace kycap::platform
