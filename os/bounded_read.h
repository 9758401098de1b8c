// The part of os::readRegularFile that is the same on every system: reading an open regular
// file to its end, within a limit, whatever it does meanwhile. Each OS backend supplies the
// read itself.
#ifndef KYCAP_OS_BOUNDED_READ_H
#define KYCAP_OS_BOUNDED_READ_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "os/os.h"

namespace kycap::os {

// Reads into result.bytes a file that measured `size` bytes (at most limit) when opened.
// readSome(into, want, got, error) reads up to want bytes, setting got (0 at the end), or
// answers false with the system's words in error. The file may have grown since it was
// measured: there is room for one byte more than it measured, so growth is noticed, and it is
// read no further than one byte beyond the limit (then TooLarge).
template <typename ReadSome>
void readWithinLimit(FileRead& result, std::uint64_t size, std::uint64_t limit, ReadSome readSome) {
    const std::size_t most = static_cast<std::size_t>(limit) + 1;
    result.bytes.resize(static_cast<std::size_t>(size) + 1);
    std::size_t have = 0;
    result.outcome = FileRead::Outcome::Ok;
    while (have < most) {
        if (have == result.bytes.size())
            result.bytes.resize(std::min(most, 2 * have));
        std::size_t got = 0;
        if (!readSome(result.bytes.data() + have, result.bytes.size() - have, got, result.detail)) {
            result.outcome = FileRead::Outcome::ReadFailed;
            break;
        }
        if (got == 0)
            break;
        have += got;
    }
    if (have > limit) {
        result.outcome = FileRead::Outcome::TooLarge;
        result.size = have;
    }
    result.bytes.resize(result.outcome == FileRead::Outcome::Ok ? have : 0);
    result.bytes.shrink_to_fit();
}

} // namespace kycap::os

#endif
