// libFuzzer target: the recording file reader. Any input must be either refused, with a reason
// that names a byte offset, or accepted (read whole or cut short); nothing it does may read outside
// the input, allocate without bound or be undefined. What it accepts must encode and decode again
// to the same bytes (the format has one spelling for each recording, frames apart, whose
// compression may differ from the file's).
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
    // A cut-short file reads as far as it goes, and says where.
    if (recording.cutShort != !cutShortText(recording).empty())
        std::abort();
    // Whatever a header holds, printed it drives no terminal.
    const Header& h = recording.header;
    for (const std::string* text :
         {&h.tool, &h.plugin, &h.library, &h.libraryVersion, &h.system, &h.processor})
        for (const char c : printableText(*text))
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                std::abort();
    const std::vector<std::uint8_t> again = encode(recording);
    Recording back;
    if (!decode(again.data(), again.size(), back, error))
        std::abort();
    if (encode(back) != again)
        std::abort();
    return 0;
}
