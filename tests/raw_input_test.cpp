// kycap correct's raw input check: which files are taken as a frame, where the frame lies in
// them, and which are refused with what they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/common/raw_input.h"

namespace {

using kycap::tool::checkRawInput;
using kycap::tool::kFrameBytes;
using kycap::tool::knownFormatOf;
using kycap::tool::kSensorRowBytes;
using kycap::tool::RawInput;
namespace fs = std::filesystem;

// A file of size bytes of a plausible finger (grey values that vary), starting with head.
std::vector<std::uint8_t> file(std::size_t size, const std::string& head = {}) {
    // The values stay between 90 and 209 and shift by 13 from row to row: byte 0 is 90, byte 1 is
    // 97 and byte 384, the first of the second row, is 151. With no head the data starts 90, 97,
    // 104, which the tests expect to match no known format.
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(90 + (i * 7 + i / 384 * 13) % 120);
    // The head overwrites the first grey values and is cut to the file's size, so a size below the
    // head's length does not write past the end.
    std::copy_n(head.begin(), std::min(head.size(), size), bytes.begin());
    return bytes;
}

RawInput check(const std::vector<std::uint8_t>& bytes, bool frameAtEnd = false,
               bool takeAsRaw = false) {
    return checkRawInput(bytes.data(), bytes.size(), frameAtEnd, takeAsRaw);
}

// Binary mode keeps Windows from translating line ends, which would change both length and
// content. A file that cannot be opened gives an empty vector, which the check then describes as
// empty.
std::vector<std::uint8_t> readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RawInputTest, TakesOneFrameOrOneSensorAcquisitionAndFindsTheFrameInIt) {
    // 384 columns times 289 rows is 110976 bytes, so the frame fills the file and starts at 0.
    const RawInput frame = check(file(kFrameBytes));
    EXPECT_TRUE(frame.accepted);
    EXPECT_EQ(frame.frameOffset, 0u);
    EXPECT_EQ(frame.description, "a raw 384 x 289 frame");

    // The leading row is skipped: the frame is the last 289 rows, as the plugin takes it.
    ASSERT_EQ(kSensorRowBytes, 111360u);
    // 384 times 290 is 111360, and taking away the frame's 110976 leaves 384: exactly one row to
    // skip.
    const RawInput acquisition = check(file(kSensorRowBytes));
    EXPECT_TRUE(acquisition.accepted);
    EXPECT_EQ(acquisition.frameOffset, 384u);
    EXPECT_EQ(acquisition.description, "a raw 384 x 290 acquisition, its last 289 rows");
}

TEST(RawInputTest, OtherLengthsOnlyWhenTheUserSaysTheFrameIsAtTheEnd) {
    struct Case {
        std::size_t size;
        const char* refusal; // without the option
    };
    // The sizes sit one byte either side of the accepted lengths where possible, to show that the
    // match is exact. One byte less than a frame is left to the next test, since the option cannot
    // help there.
    const Case cases[] = {
        {kFrameBytes + 1, "holds 110977 bytes; a raw frame is 110976 bytes"},
        {kSensorRowBytes - 1, "holds 111359 bytes;"},
        {kSensorRowBytes + 1, "holds 111361 bytes;"},
        {kFrameBytes + 128, "holds 111104 bytes;"}, // an acquisition buffer with a header
        {200000, "holds 200000 bytes;"},            // the JPEG-sized noise of old
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const RawInput refused = check(file(c.size));
        EXPECT_FALSE(refused.accepted);
        EXPECT_NE(refused.description.find(c.refusal), std::string::npos) << refused.description;
        EXPECT_NE(refused.description.find("say so with --frame-at-end"), std::string::npos)
            << refused.description;

        const RawInput taken = check(file(c.size), true);
        EXPECT_TRUE(taken.accepted);
        // The frame is counted back from the end: 200000 bytes give an offset of 89024, and one
        // byte more than a frame gives 1.
        EXPECT_EQ(taken.frameOffset, c.size - kFrameBytes);
        EXPECT_EQ(taken.description, "raw, " + std::to_string(c.size) + " bytes: the last 110976");
    }
}

TEST(RawInputTest, TooShortForAFrameEvenWithTheOption) {
    // The option only moves where the frame is looked for. It cannot make up absent bytes, so both
    // settings must give the same refusal.
    for (bool frameAtEnd : {false, true}) {
        SCOPED_TRACE(frameAtEnd);
        EXPECT_EQ(check(file(0), frameAtEnd).description, "is empty");
        const RawInput one = check(file(1), frameAtEnd);
        EXPECT_FALSE(one.accepted);
        EXPECT_EQ(one.description, "holds 1 byte, fewer than the 110976 of a raw 384 x 289 frame");
        const RawInput shortByOne = check(file(kFrameBytes - 1), frameAtEnd);
        EXPECT_FALSE(shortByOne.accepted);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(shortByOne.description.rfind("holds 110975 bytes, fewer", 0), 0u);
    }
}

// A PE file: "MZ", the offset of "PE\0\0" at byte 60, and that signature there.
std::string peHead(std::uint32_t peOffset) {
    // The string ends right after the signature. peOffset must be at least 64, or the signature
    // would overlap the offset field in bytes 60 to 63; peHead(64) is the tightest case, 68 bytes
    // long.
    std::string head(peOffset + 4, '\0');
    head[0] = 'M';
    head[1] = 'Z';
    std::memcpy(&head[60], &peOffset, 4); // little-endian on every machine this builds for
    // The length is given because the signature ends in two zero bytes that a string copy would
    // drop.
    std::memcpy(&head[peOffset], "PE\0\0", 4);
    return head;
}

// "BM", the file size, two reserved words of 0, the pixel offset and the info header's size.
std::string bmpHead(std::uint32_t infoSize) {
    // Eighteen bytes reach just past the info header's size field at 14 to 17. The file size in
    // bytes 2 to 5 stays 0, so recognition must not depend on it.
    std::string head(18, '\0');
    head[0] = 'B';
    head[1] = 'M';
    // 14 bytes of file header plus a 40-byte info header. It stays 54 for the larger header too.
    head[10] = 54;
    std::memcpy(&head[14], &infoSize, 4);
    return head;
}

TEST(RawInputTest, RefusesKnownFormatsByNameWhateverTheirLength) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string head;
        const char* format;
    };
    const Case cases[] = {
        {"JPEG/JFIF", "\xff\xd8\xff\xe0\0\x10JFIF"s, "a JPEG image"},
        {"JPEG/Exif",
         "\xff\xd8\xff\xe1\x12\x34"
         "Exif\0\0"s,
         "a JPEG image"},
        {"JPEG, tables first", "\xff\xd8\xff\xdb\0\x43"s, "a JPEG image"},
        {"JPEG, a comment first", "\xff\xd8\xff\xfe\0\x02"s, "a JPEG image"},
        {"JPEG, baseline frame first", "\xff\xd8\xff\xc0\0\x11"s, "a JPEG image"},
        {"PNG", "\x89PNG\r\n\x1a\n"s, "a PNG image"},
        {"GIF87a", "GIF87a", "a GIF image"},
        {"GIF89a", "GIF89a", "a GIF image"},
        {"TIFF little-endian", "II*\0"s, "a TIFF image"},
        {"TIFF big-endian", "MM\0*"s, "a TIFF image"},
        {"BMP v3", bmpHead(40), "a BMP image"},
        {"BMP v5", bmpHead(124), "a BMP image"},
        {"PE", peHead(128), "a Windows program or library (PE)"},
        {"PE right after the DOS header", peHead(64), "a Windows program or library (PE)"},
        {"ELF",
         "\x7f"
         "ELF\x01\x01\x01"s,
         "an ELF program or library"},
        {"Mach-O", "\xcf\xfa\xed\xfe"s, "a Mach-O program or library"},
        {"ZIP", "PK\x03\x04"s, "a ZIP archive"},
        {"empty ZIP", "PK\x05\x06"s, "a ZIP archive"},
        {"PDF", "%PDF-1.7", "a PDF document"},
        {"gzip", "\x1f\x8b\x08\0"s, "a gzip file"},
        {"7z", "7z\xbc\xaf\x27\x1c"s, "a 7z archive"},
        {"RAR", "Rar!\x1a\x07\x01"s, "a RAR archive"},
        {"WebP", "RIFF\0\0\0\0WEBPVP8 "s, "a WebP image"},
        {"WAV", "RIFF\0\0\0\0WAVEfmt "s, "a RIFF file (WAV, AVI, ...)"},
        {"JPEG 2000", "\0\0\0\x0cjP  \r\n\x87\n"s, "a JPEG 2000 image"},
        {"HEIF",
         "\0\0\0\x18"
         "ftypheic"s,
         "an ISO media file (HEIF, AVIF, MP4, ...)"},
        {"PGM", "P5\n384 289\n255\n", "a Netpbm image (PBM, PGM or PPM)"},
        {"PPM", "P6 384 289 255 ", "a Netpbm image (PBM, PGM or PPM)"},
        {"kycap recording", "KYCAPREC\x01\0"s, "a kycap recording (kycap replay saves its images)"},
    };
    // Each at every length the check would otherwise take, and with the option; --raw takes
    // each as the frame it is then said to be.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            knownFormatOf(reinterpret_cast<const std::uint8_t*>(c.head.data()), c.head.size()),
            c.format);
        for (std::size_t size : {kFrameBytes, kSensorRowBytes, std::size_t{200000}}) {
            for (bool frameAtEnd : {false, true}) {
                const RawInput input = check(file(size, c.head), frameAtEnd);
                EXPECT_FALSE(input.accepted);
                EXPECT_EQ(input.description, "is " + std::string(c.format) +
                                                 ", not a raw frame; correct takes raw 384 x 289 "
                                                 "grey bytes or a grey 8-bit PNG; if it is a raw "
                                                 "frame all the same, say so with --raw");
                const RawInput raw = check(file(size, c.head), frameAtEnd, true);
                EXPECT_EQ(raw.accepted, size != 200000 || frameAtEnd) << raw.description;
                EXPECT_EQ(raw.frameOffset, raw.accepted ? size - kFrameBytes : 0u);
            }
        }
    }
}

TEST(RawInputTest, FramesThatBeginLikeAShortSignatureAreStillFrames) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string head;
    };
    std::string peOutside = peHead(128).substr(0, 64);
    const std::uint32_t beyond = kFrameBytes - 3; // "PE\0\0" would not fit before the end
    std::memcpy(&peOutside[60], &beyond, 4);
    std::string bmpReservedSet = bmpHead(40);
    bmpReservedSet[7] = 1;
    const Case cases[] = {
        {"all black", std::string(64, '\0')},
        {"all white", std::string(64, '\xff')},
        {"MZ without a PE header", "MZ"},
        {"MZ pointing past the end", peOutside},
        {"MZ pointing at other bytes", peHead(128).substr(0, 64)},
        {"BM with reserved bytes set", bmpReservedSet},
        {"BM with no known info size", bmpHead(41)},
        {"P5 not followed by white space", "P5\x80"s},
        {"P7 (not Netpbm's grey or colour)", "P7\n"},
        {"a bare FF D8", "\xff\xd8\x10"s},
        // The reader's frames often start with runs of white: no marker behind FF D8 FF.
        {"FF D8 then white", "\xff\xd8\xff\xff\xff\xff"s},
        {"FF D8 FF then grey", "\xff\xd8\xff\x80\x7f\x90"s},
        {"FF D8 FF, a marker that cannot open a file", "\xff\xd8\xff\xd9\0\x10"s},
        {"FF D8 FF E0 with a length below 2", "\xff\xd8\xff\xe0\0\x01"s},
        {"RIF", "RIF\0"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RawInput input = check(file(kFrameBytes, c.head));
        EXPECT_TRUE(input.accepted) << input.description;
        EXPECT_EQ(input.frameOffset, 0u);
    }
}

// Real files of the kinds people pass by mistake: a program (the kycap beside this test, an
// ELF program on Linux and a PE one on Windows) and PNG photographs of a finger.
TEST(RawInputTest, RefusesTheKycapProgramAndPngImagesOnDisk) {
    // Either file name will do, but at least one must exist in the current folder; otherwise the
    // loop would check nothing and still pass.
    bool program = false;
    for (const char* name : {"kycap", "kycap.exe"}) {
        if (!fs::is_regular_file(name))
            continue;
        program = true;
        const std::vector<std::uint8_t> bytes = readWhole(name);
        // With the option on, a program longer than a frame can be refused only for what it is,
        // not for its length.
        const RawInput input = check(bytes, true);
        EXPECT_FALSE(input.accepted);
        // The text shared by the ELF, PE and Mach-O descriptions, so the same test holds on each
        // system.
        EXPECT_NE(input.description.find(" program or library"), std::string::npos)
            << input.description;
    }
    EXPECT_TRUE(program) << "no kycap program in " << fs::current_path();

    const fs::path fixtures = fs::u8path(KYCAP_FIXTURES_DIR);
    // Comes after the program check, so a missing fixtures folder skips only the PNG part.
    if (!fs::is_directory(fixtures))
        GTEST_SKIP() << "no fixtures at " << KYCAP_FIXTURES_DIR;
    for (const char* name : {"family-skin-a.png", "print-whorl.png"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(check(readWhole(fixtures / name), true).description.rfind("is a PNG image", 0),
                  0u);
    }
}

} // namespace
