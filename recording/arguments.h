// How the arguments of a reader function are written down in a recording: values as they are,
// the device identifier as its 8 bytes read little-endian, pointers as 1 (not null) or 0 (null),
// since an address means nothing in another process. The recorder and the replay both use it,
// so a replayed call compares equal to its record exactly when its arguments are the same.
#ifndef KYCAP_RECORDING_ARGUMENTS_H
#define KYCAP_RECORDING_ARGUMENTS_H

#include <cstdint>

#include "reader/reader_api.h"
#include "recording/recording.h"

namespace kycap::recording {

static_assert(kFunctionCount == reader::kFunctionCount, "a number for every reader function");

// Each reader function, in the reader list's order, with the file's number of the same name:
// the list cannot gain, lose or reorder a function without the format noticing.
#define KYCAP_RECORDING_FUNCTION(name, parameters, arguments) Function::name,
constexpr Function kFunctionsInListOrder[] = {KYCAP_READER_FUNCTIONS(KYCAP_RECORDING_FUNCTION)};
#undef KYCAP_RECORDING_FUNCTION
constexpr bool numberedInListOrder() {
    for (int i = 0; i < kFunctionCount; ++i)
        if (static_cast<int>(kFunctionsInListOrder[i]) != i)
            return false;
    return true;
}
static_assert(numberedInListOrder(), "the file numbers the functions in the reader list's order");

inline std::uint64_t argumentValue(std::uint32_t value) {
    return value;
}

inline std::uint64_t argumentValue(const reader::DeviceId& id) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= static_cast<std::uint64_t>(id.bytes[i]) << (8 * i);
    return value;
}

template <typename T> std::uint64_t argumentValue(T* pointer) {
    return pointer ? 1 : 0;
}

// The address behind a pointer argument, null for a value.
template <typename T> void* argumentAddress(T* pointer) {
    return pointer;
}
inline void* argumentAddress(std::uint32_t) {
    return nullptr;
}
inline void* argumentAddress(const reader::DeviceId&) {
    return nullptr;
}

} // namespace kycap::recording

#endif
