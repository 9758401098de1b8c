// The recording file: what is written reads back the same, a file cut short reads to its last
// whole block, and a damaged, hostile or foreign file is refused with the offset of the fault.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "recording/recording.h"

namespace kycap::recording {
namespace {

// Tests refer to these records by position: records[1] is the signal, records[2] the acquisition
// with its frame. In the encoded file the header takes the first block, so records[2] is the block
// at blockStarts()[3]. The times must not fall below the time of the call before, since decode
// refuses that; a record added or moved here shifts those indexes and must keep that order.
Recording sample() {
    Recording r;
    r.header.tool = "kycap 1.0.0";
    r.header.plugin = "DPFP 1.0.0";
    r.header.library = "C:\\Program Files\\Reader\\dpFpFns.dll";
    r.header.libraryVersion = "4.2.0.1";
    r.header.system = "Windows 10.0.19045 (x86)";
    r.header.processor = "Some CPU @ 3.0GHz";
    Record count;
    count.function = Function::FT_getNumDevices;
    count.timeUs = 120;
    count.durationUs = 7;
    count.arguments = {1};
    // An output pairs an argument's index with the bytes written through it; these four are a
    // little-endian 1.
    count.outputs = {{0, {1, 0, 0, 0}}};
    Record signal;
    signal.kind = Record::Kind::Signal;
    signal.timeUs = 5000000000ull; // past 32 bits
    signal.index = 1;
    Record image;
    image.function = Function::FT_acquireImage;
    image.timeUs = 5000000100ull;
    image.arguments = {0xD5C010, 2, 120000, 1, 1, 1};
    std::vector<std::uint8_t> frame(120000);
    // The low byte of i * 7 repeats every 256 bytes and i >> 9 changes every 512, so the frame is
    // not constant and yet compresses well, which the size bound in the round trip needs.
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 9));
    // C0 D4 01 00 is 0x0001D4C0 little-endian, or 120000: the size of the frame and the value of
    // argument 2.
    image.outputs = {{3, frame}, {4, {0xC0, 0xD4, 0x01, 0x00}}, {5, {0, 0, 0, 0}}};
    Record failing;
    failing.function = Function::FT_getConnectedDeviceInfo;
    failing.timeUs = 5000000200ull;
    failing.status = 0xE0000005u;
    failing.arguments = {0xD5C010, 1};
    Record callback;
    callback.kind = Record::Kind::DisplayCallback;
    callback.index = 2;
    callback.timeUs = 5000000300ull;
    r.records = {count, signal, image, failing, callback};
    return r;
}

// Compares fields one by one for a readable failure, then encodes the decoded recording again.
// That second encoding also covers the header texts not compared singly, plugin and system,
// because losing either would change the bytes.
TEST(RecordingFormatTest, WhatIsWrittenReadsBackTheSame) {
    const Recording original = sample();
    const std::vector<std::uint8_t> bytes = encode(original);
    // The frame alone is 120000 bytes, so a file below 60000 is possible only if it was
    // compressed.
    EXPECT_LT(bytes.size(), 60000u) << "the frame is stored compressed";
    Recording back;
    std::string error;
    ASSERT_TRUE(decode(bytes.data(), bytes.size(), back, error)) << error;
    EXPECT_EQ(back.header.tool, original.header.tool);
    EXPECT_EQ(back.header.library, original.header.library);
    EXPECT_EQ(back.header.libraryVersion, original.header.libraryVersion);
    EXPECT_EQ(back.header.processor, original.header.processor);
    // Asserted rather than expected, as the loop below indexes both lists by the original's
    // counts; the output counts are asserted for the same reason.
    ASSERT_EQ(back.records.size(), original.records.size());
    for (std::size_t i = 0; i < back.records.size(); ++i) {
        const Record& a = original.records[i];
        const Record& b = back.records[i];
        EXPECT_EQ(b.kind, a.kind);
        EXPECT_EQ(b.timeUs, a.timeUs);
        EXPECT_EQ(b.function, a.function);
        EXPECT_EQ(b.durationUs, a.durationUs);
        EXPECT_EQ(b.status, a.status);
        EXPECT_EQ(b.arguments, a.arguments);
        EXPECT_EQ(b.index, a.index);
        ASSERT_EQ(b.outputs.size(), a.outputs.size());
        for (std::size_t k = 0; k < a.outputs.size(); ++k) {
            EXPECT_EQ(b.outputs[k].argument, a.outputs[k].argument);
            EXPECT_TRUE(b.outputs[k].bytes == a.outputs[k].bytes);
        }
    }
    // The layout is fixed: the same recording gives the same bytes on every build.
    EXPECT_EQ(encode(back), bytes);
}

// Where each block of `bytes` (a whole file) begins, the end block's last.
std::vector<std::size_t> blockStarts(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::size_t> starts;
    // The 12 bytes before the first block are the file's prologue. A block is a kind byte, a
    // four-byte little-endian length, that many bytes of content and a four-byte CRC, hence 9 +
    // length: a block at 12 holding 100 bytes is followed by one at 121.
    for (std::size_t at = 12; at < bytes.size();) {
        starts.push_back(at);
        // The top byte is widened to unsigned before its shift, because a byte of 0x80 or more
        // moved up by 24 would reach the sign bit of int. The lower three fit in an int as they
        // are.
        const std::uint32_t length = bytes[at + 1] | bytes[at + 2] << 8 | bytes[at + 3] << 16 |
                                     static_cast<std::uint32_t>(bytes[at + 4]) << 24;
        at += 9 + length;
    }
    return starts;
}

// The common reflected CRC-32, starting from all ones and complemented at the end, computed bit by
// bit. The tests have their own so that they can seal altered blocks without help from the
// encoder.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = ~0u;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // 0u - (crc & 1u) is all ones when the bit shifted out is 1 and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Sets the CRC of the block at `at` to match what it holds, as a writer of hostile files would.
void reseal(std::vector<std::uint8_t>& bytes, std::size_t at) {
    // The CRC's place is found from the block's own length field, so that field must still be true
    // when a block is resealed; patches change only the content.
    const std::uint32_t length = bytes[at + 1] | bytes[at + 2] << 8 | bytes[at + 3] << 16 |
                                 static_cast<std::uint32_t>(bytes[at + 4]) << 24;
    // The CRC covers the kind and length bytes as well as the content, 5 + length in all, and is
    // stored little-endian right after them.
    const std::uint32_t crc = crc32(bytes.data() + at, 5 + length);
    for (int i = 0; i < 4; ++i)
        bytes[at + 5 + length + i] = static_cast<std::uint8_t>(crc >> (8 * i));
}

// A recorder killed at any moment leaves a prefix of the file: it reads up to its last whole
// block, and says where it was cut and after which record.
TEST(RecordingFormatTest, EveryCutReadsToItsLastWholeBlock) {
    Recording small = sample();
    // The loop below decodes once for each possible length of the file, so its cost grows with the
    // square of the size; a 3000-byte frame keeps that small.
    small.records[2].outputs[0].bytes.resize(3000);
    const std::vector<std::uint8_t> bytes = encode(small);
    const std::vector<std::size_t> starts = blockStarts(bytes);
    ASSERT_EQ(starts.size(), small.records.size() + 2); // header, records, end
    // Stops one byte before the whole file, which is no cut and is checked after the loop.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        Recording out;
        std::string error;
        const bool read = decode(bytes.data(), size, out, error);
        if (size < 12) { // not even the prologue: nothing to tell it from another file
            ASSERT_FALSE(read) << "cut at " << size;
            ASSERT_EQ(error.rfind("at byte ", 0), 0u) << error;
            continue;
        }
        ASSERT_TRUE(read) << "cut at " << size << ": " << error;
        ASSERT_TRUE(out.cutShort) << "cut at " << size;
        // starts[whole + 1] is where block number whole ends, so a cut exactly on a boundary
        // counts the block before it. The end block is never whole here, so whole stays below
        // starts.size() and starts[whole] is the first block that did not come through, the place
        // decode must report.
        std::size_t whole = 0; // blocks that end at or before the cut
        while (whole + 1 < starts.size() && starts[whole + 1] <= size)
            ++whole;
        // The header block is counted in whole but is not a record: four whole blocks mean three
        // records. With none or only the header the answer is 0, and the test keeps the unsigned
        // subtraction from wrapping. A file that lacks only its end block has all five records and
        // is still cut short.
        const std::size_t records = whole > 1 ? whole - 1 : 0;
        ASSERT_EQ(out.records.size(), records) << "cut at " << size;
        EXPECT_EQ(out.cutAtByte, whole < starts.size() ? starts[whole] : 12) << "cut at " << size;
        EXPECT_EQ(cutShortText(out), "cut short at byte " + std::to_string(out.cutAtByte) +
                                         ", after record " + std::to_string(records));
        if (whole >= 1) { // the header block came through
            EXPECT_EQ(out.header.tool, small.header.tool);
        }
    }
    Recording whole;
    std::string error;
    ASSERT_TRUE(decode(bytes.data(), bytes.size(), whole, error)) << error;
    EXPECT_FALSE(whole.cutShort);
    EXPECT_EQ(cutShortText(whole), "");
}

// A recorder can write the start, then each record, then the end, and get the bytes encode gives
// at once. That is why the cuts tested above on encode's output also stand for a file still being
// written.
TEST(RecordingFormatTest, TheFileWrittenInPiecesIsTheFileWrittenWhole) {
    const Recording r = sample();
    std::vector<std::uint8_t> pieces = encodeStart(r.header);
    for (const Record& record : r.records)
        encodeRecord(record, pieces);
    // The end block is made from the number of records, so it can be written only once the last
    // record is known.
    const std::vector<std::uint8_t> end = encodeEnd(static_cast<std::uint32_t>(r.records.size()));
    pieces.insert(pieces.end(), end.begin(), end.end());
    EXPECT_TRUE(pieces == encode(r));
}

TEST(RecordingFormatTest, DamagedAndForeignFilesAreRefusedWithTheirOffset) {
    const std::vector<std::uint8_t> good = encode(sample());
    const std::vector<std::size_t> starts = blockStarts(good);
    // Works on a copy, so good and the offsets in starts stay true for the later cases. One
    // flipped bit always changes a CRC-32, so the damage cannot go unnoticed.
    auto flipped = [&](std::size_t at) {
        std::vector<std::uint8_t> b = good;
        b[at] ^= 0x40;
        return b;
    };
    std::vector<std::uint8_t> newer = good;
    // The version begins at byte 8, inside the prologue and outside the blocks, so there is no CRC
    // to reseal for this case.
    newer[8] = 2;
    std::vector<std::uint8_t> trailing = good;
    trailing.push_back(0);
    // A damaged block stays an error when the file is also cut after it.
    std::vector<std::uint8_t> damagedThenCut = flipped(starts[1] + 10);
    // The damage is in the content of the first record's block and the cut falls two bytes into
    // the third's. Reading must stop at the damage, not report the later cut.
    damagedThenCut.resize(starts[3] + 2);
    // A length field or kind byte damaged in the middle of the file is no cut: the later
    // records are there.
    std::vector<std::uint8_t> hugeLength = good;
    // This is the highest byte of the length, which becomes more than two thousand million. Such a
    // block runs past the end of the file just as a cut one does, and only the format's limit on
    // lengths tells them apart.
    hugeLength[starts[2] + 4] = 0x7F;
    std::vector<std::uint8_t> unknownKind = good;
    unknownKind[starts[2]] = 0x77;
    // With the length damaged too, the kind must be judged first: the expected error names kind
    // 119, which is 0x77, and not the length.
    unknownKind[starts[2] + 4] = 0x7F;
    // Sixteen bytes, longer than the prologue, so the refusal comes from the content and not from
    // a lack of bytes.
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                           0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    // Offsets name the start of the block, not the damaged byte: a flip at byte 20 lies in the
    // header block's content and is reported at byte 12. The flip at size - 5 hits the byte just
    // before the last block's CRC.
    const Case cases[] = {
        {"a PNG file", png, "at byte 0: not a kycap recording"},
        {"an empty file", {}, "at byte 0: not a kycap recording"},
        {"a newer format version", newer, "at byte 8: format version 2"},
        {"a flipped byte in the header block", flipped(20), "at byte 12: damaged block"},
        {"a flipped byte in the frame", flipped(starts[3] + 500),
         "at byte " + std::to_string(starts[3]) + ": damaged block"},
        {"a damaged block in a cut file", damagedThenCut,
         "at byte " + std::to_string(starts[1]) + ": damaged block"},
        {"a damaged last block", flipped(good.size() - 5), "damaged block"},
        {"a length past the format's limit mid-file", hugeLength,
         "at byte " + std::to_string(starts[2]) + ": damaged block (length "},
        {"an unknown kind with a length past the end", unknownKind,
         "at byte " + std::to_string(starts[2]) + ": unknown block kind 119"},
        {"a byte after the end block", trailing, "1 bytes after the end block"},
    };
    for (const Case& c : cases) {
        Recording out;
        std::string error;
        EXPECT_FALSE(decode(c.bytes.data(), c.bytes.size(), out, error)) << c.what;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }
}

// Well-formed files (every CRC matches) that no recorder writes: each is refused at the field.
TEST(RecordingFormatTest, HostileFilesAreRefusedAtTheirField) {
    struct Case {
        const char* what;
        std::function<void(Recording&)> edit;                  // on the recording before encoding
        std::function<void(std::vector<std::uint8_t>&)> patch; // on the bytes, resealed
        std::string error;
    };
    auto headerByte = [](std::size_t at, std::uint8_t value) {
        // The tool text "TOOL" begins at byte 12 + 5 + 2.
        return [=](std::vector<std::uint8_t>& b) {
            b[19 + at] = value;
            reseal(b, 12);
        };
    };
    // The acquisition's buffer output (the third record): its length field set to what
    // `length` makes of the stored length.
    auto bufferLength = [](std::function<std::uint32_t(std::uint32_t)> length) {
        return [=](std::vector<std::uint8_t>& b) {
            const std::size_t at = blockStarts(b)[3];
            // After the call's fixed fields and six arguments: argument, encoding, length.
            const std::size_t field = at + 5 + 1 + 8 + 4 + 4 + 1 + 48 + 1 + 2;
            const std::uint32_t stored = b[field + 4] | b[field + 5] << 8 | b[field + 6] << 16 |
                                         static_cast<std::uint32_t>(b[field + 7]) << 24;
            const std::uint32_t value = length(stored);
            for (int i = 0; i < 4; ++i)
                b[field + i] = static_cast<std::uint8_t>(value >> (8 * i));
            reseal(b, at);
        };
    };
    const Case cases[] = {
        {"a NUL in a text", nullptr, headerByte(1, 0), "header text is a NUL at its byte 1"},
        {"a text that is not UTF-8", nullptr, headerByte(2, 0xFF),
         "header text is not UTF-8 at its byte 2"},
        {"an overlong UTF-8 form", nullptr,
         [&](std::vector<std::uint8_t>& b) {
             b[19] = 0xC0, b[20] = 0xAF; // '/' in two bytes
             reseal(b, 12);
         },
         "not UTF-8 at its byte 0"},
        {"a call before the call before it", [](Recording& r) { r.records[2].timeUs = 100; },
         nullptr, "before the call before it"},
        {"a signal before the call before it", [](Recording& r) { r.records[1].timeUs = 119; },
         nullptr, "before the call before it"},
        {"a signal centuries after the call before it",
         [](Recording& r) { r.records[1].timeUs = 9000000000000000000ull; }, nullptr,
         "past 31 days"},
        {"a time that would overflow", [](Recording& r) { r.records[1].timeUs = ~0ull; }, nullptr,
         "past 31 days"},
        {"a compressed output that claims more than deflate reaches", nullptr,
         bufferLength([](std::uint32_t stored) { return stored * kMaxInflation + kMaxInflation; }),
         "more than deflate can reach"},
        {"a compressed output larger than the writer compresses", nullptr,
         bufferLength([](std::uint32_t) { return kMaxCompressedOutput + 1; }),
         "compressed output of " + std::to_string(kMaxCompressedOutput + 1) + " bytes"},
        {"a flag bit that must be 0, low byte", nullptr,
         [](std::vector<std::uint8_t>& b) { b[10] ^= 0xFE; }, "at byte 10: unknown header flags"},
        {"a flag bit that must be 0, high byte", nullptr,
         [](std::vector<std::uint8_t>& b) { b[11] = 0x80; }, "at byte 11: unknown header flags"},
        {"an output over the limit", nullptr,
         bufferLength([](std::uint32_t) { return kMaxOutputBytes + 1; }),
         "output of " + std::to_string(kMaxOutputBytes + 1) + " bytes"},
    };
    for (const Case& c : cases) {
        Recording r = sample();
        r.header.tool = "TOOL";
        if (c.edit)
            c.edit(r);
        std::vector<std::uint8_t> bytes = encode(r);
        if (c.patch)
            c.patch(bytes);
        Recording out;
        std::string error;
        EXPECT_FALSE(decode(bytes.data(), bytes.size(), out, error)) << c.what;
        EXPECT_EQ(error.rfind("at byte ", 0), 0u) << c.what << ": " << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }
}

// What the writer writes, the reader reads: texts made valid, an output over the limit cut.
TEST(RecordingFormatTest, TheWriterNeverWritesWhatTheReaderRefuses) {
    Recording r = sample();
    // The length 7 is given because the text holds a NUL, where a plain C string would end. The
    // NUL and the stray 0xFF must each become one question mark, and the added 5000 characters
    // take the text over kMaxText.
    r.header.tool = std::string("kycap\0\xFF", 7) + std::string(5000, 'x');
    // The last character is two bytes long. Cutting between them would leave invalid UTF-8, so the
    // writer must drop it whole and keep the 4095 letters.
    r.header.plugin = std::string(4095, 'p') + "\xC3\xA9"; // the last character does not fit
    // The size argument is raised together with the output, so the call still agrees with its
    // buffer before the writer cuts the bytes.
    r.records[2].arguments[2] = kMaxOutputBytes + 4096u;
    r.records[2].outputs[0].bytes.assign(kMaxOutputBytes + 4096u, 0x5A);
    const std::vector<std::uint8_t> bytes = encode(r);
    Recording back;
    std::string error;
    ASSERT_TRUE(decode(bytes.data(), bytes.size(), back, error)) << error;
    EXPECT_EQ(back.header.tool.substr(0, 7), "kycap??");
    EXPECT_EQ(back.header.tool.size(), kMaxText);
    EXPECT_EQ(back.header.plugin, std::string(4095, 'p'));
    EXPECT_EQ(back.records[2].outputs[0].bytes.size(), kMaxOutputBytes) << "recorded cut";
    // Hours of frames: the limits leave room for them.
    EXPECT_GE(kMaxRecords, 10u * 3600 * 100);
    // A day is 86400000000 microseconds, more than 32 bits hold, so the product is computed as
    // unsigned long long.
    EXPECT_GE(kMaxSessionUs, 24ull * 3600 * 1000000);
}

TEST(RecordingFormatTest, TextsAreCheckedAndPrintedEscaped) {
    struct Case {
        std::string text;
        bool valid;
        std::string printed;
    };
    const Case cases[] = {
        {"kycap 1.0.0", true, "kycap 1.0.0"},
        {"Caf\xC3\xA9 \xE2\x82\xAC", true, "Caf\xC3\xA9 \xE2\x82\xAC"},
        {"\x1B[2J\x1B[Hkycap: done", true, "\\x1B[2J\\x1B[Hkycap: done"},
        {"one\ntwo\r\t", true, "one\\x0Atwo\\x0D\\x09"},
        {"csi \xC2\x9B"
         "31m",
         true, "csi \\xC2\\x9B31m"},
        {"C:\\Readers\\dpFpFns.dll", true, "C:\\Readers\\dpFpFns.dll"},
        {"del \x7F", true, "del \\x7F"},
        {std::string("nul \0", 5), false, "nul \\x00"},
        {"bad \xFF\xFE", false, "bad \\xFF\\xFE"},
        {"cut \xE2\x82", false, "cut \\xE2\\x82"},
        {"surrogate \xED\xA0\x80", false, "surrogate \\xED\\xA0\\x80"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(validText(c.text, why), c.valid) << c.printed;
        EXPECT_EQ(printableText(c.text), c.printed);
        std::string fileWhy;
        EXPECT_TRUE(validText(fileText(c.text), fileWhy)) << c.printed << ": " << fileWhy;
        if (c.valid) {
            EXPECT_EQ(fileText(c.text), c.text);
        }
    }
}

// replaceImages changes the recording in place, so a second sample(), which gives the same values
// at each call, serves as the untouched one. The frame must differ but keep its size, and the byte
// count, arguments and times checked here must stay.
TEST(RecordingFormatTest, SyntheticImagesKeepTheGeometryAndEverythingElse) {
    Recording r = sample();
    replaceImages(r);
    EXPECT_TRUE(r.header.flags & kFlagSyntheticImages);
    const Recording original = sample();
    const std::vector<std::uint8_t>& frame = r.records[2].outputs[0].bytes;
    ASSERT_EQ(frame.size(), original.records[2].outputs[0].bytes.size());
    EXPECT_FALSE(frame == original.records[2].outputs[0].bytes);
    EXPECT_TRUE(r.records[2].outputs[1].bytes == original.records[2].outputs[1].bytes);
    EXPECT_EQ(r.records[2].arguments, original.records[2].arguments);
    EXPECT_EQ(r.records[1].timeUs, original.records[1].timeUs);
}

} // namespace
} // namespace kycap::recording
