// The recording file: what is written reads back the same, and a damaged, truncated or
// foreign file is refused with the offset of the fault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording/recording.h"

namespace kycap::recording {
namespace {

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
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 9));
    image.outputs = {{3, frame}, {4, {0xC0, 0xD4, 0x01, 0x00}}, {5, {0, 0, 0, 0}}};
    Record failing;
    failing.function = Function::FT_getConnectedDeviceInfo;
    failing.status = 0xE0000005u;
    failing.arguments = {0xD5C010, 1};
    Record callback;
    callback.kind = Record::Kind::DisplayCallback;
    callback.index = 2;
    r.records = {count, signal, image, failing, callback};
    return r;
}

TEST(RecordingFormatTest, WhatIsWrittenReadsBackTheSame) {
    const Recording original = sample();
    const std::vector<std::uint8_t> bytes = encode(original);
    EXPECT_LT(bytes.size(), 60000u) << "the frame is stored compressed";
    Recording back;
    std::string error;
    ASSERT_TRUE(decode(bytes.data(), bytes.size(), back, error)) << error;
    EXPECT_EQ(back.header.tool, original.header.tool);
    EXPECT_EQ(back.header.library, original.header.library);
    EXPECT_EQ(back.header.libraryVersion, original.header.libraryVersion);
    EXPECT_EQ(back.header.processor, original.header.processor);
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

TEST(RecordingFormatTest, EveryTruncationIsRefusedWithAnOffset) {
    Recording small = sample();
    small.records[2].outputs[0].bytes.resize(3000);
    const std::vector<std::uint8_t> bytes = encode(small);
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        Recording out;
        std::string error;
        ASSERT_FALSE(decode(bytes.data(), size, out, error)) << "cut at " << size;
        ASSERT_EQ(error.rfind("at byte ", 0), 0u) << error;
    }
}

TEST(RecordingFormatTest, DamagedAndForeignFilesAreRefusedWithTheirOffset) {
    const std::vector<std::uint8_t> good = encode(sample());
    auto flipped = [&](std::size_t at) {
        std::vector<std::uint8_t> b = good;
        b[at] ^= 0x40;
        return b;
    };
    std::vector<std::uint8_t> newer = good;
    newer[8] = 2;
    std::vector<std::uint8_t> trailing = good;
    trailing.push_back(0);
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                           0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* error;
    };
    const Case cases[] = {
        {"a PNG file", png, "at byte 0: not a kycap recording"},
        {"an empty file", {}, "at byte 0: not a kycap recording"},
        {"a newer format version", newer, "at byte 8: format version 2"},
        {"a flipped byte in the header block", flipped(20), "at byte 12: damaged block"},
        {"a flipped byte in the frame", flipped(good.size() / 2), "damaged block"},
        {"a byte after the end block", trailing, "1 bytes after the end block"},
    };
    for (const Case& c : cases) {
        Recording out;
        std::string error;
        EXPECT_FALSE(decode(c.bytes.data(), c.bytes.size(), out, error)) << c.what;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
    }
}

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
