// libFuzzer target: the recording file reader. Any input must be either refused, with a reason
// that names a byte offset, or accepted; nothing it does may read outside the input, allocate
// without bound or be undefined. What it accepts must encode and decode again to the same
// bytes (the format has one spelling for each recording, frames apart, whose compression may
// differ from the file's).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "recording/recording.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kycap::recording;
    Recording recording;
    std::string error;
    if (!decode(data, size, recording, error)) {
        if (error.rfind("at byte ", 0) != 0)
            std::abort(); // every refusal names where
        return 0;
    }
    const std::vector<std::uint8_t> again = encode(recording);
    Recording back;
    if (!decode(again.data(), again.size(), back, error))
        std::abort();
    if (encode(back) != again)
        std::abort();
    return 0;
}
