// kycap correct: the frames people have, what it refuses and says instead, and its output
// never written over its input.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "host/kycap/commands.h"
#include "kycap_stb_write.h"

#include "tests/kycap_test/kycap_test_support.h"

namespace {

// stb's writers hand their output to this, with a std::vector<std::uint8_t> as context.
void appendTo(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    out->insert(out->end(), static_cast<std::uint8_t*>(data),
                static_cast<std::uint8_t*>(data) + size);
}

// Writes a PNG of any channel count, as other tools would.
void writePng(const std::string& path, int width, int height, int channels) {
    const std::vector<std::uint8_t> pixels =
        pattern(static_cast<std::size_t>(width) * height * channels);
    if (channels == 1) {
        tool::writeGreyPng(path, pixels.data(), width, height, 0);
        return;
    }
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(stbi_write_png_to_func(appendTo, &png, width, height, channels, pixels.data(),
                                       width * channels));
    tool::writeFile(path, png);
}

// A file of size bytes whose first bytes are head, the rest a plausible frame.
void writeStartingWith(const std::string& path, const std::string& head, std::size_t size) {
    std::vector<std::uint8_t> bytes = pattern(size);
    std::copy(head.begin(), head.end(), bytes.begin());
    tool::writeFile(path, bytes);
}

// What people pass to correct by mistake: the start of a JPEG photograph (the start-of-image
// marker and a JFIF segment) in a file of a photograph's size, which is no length a frame
// comes in; and a real BMP image of the frame's size in colour, as stb writes it.
void writeJpeg(const std::string& path) {
    using namespace std::string_literals;
    writeStartingWith(path, "\xff\xd8\xff\xe0\0\x10JFIF\0\x01\x01"s, 200000);
}

void writeBmp(const std::string& path) {
    const std::vector<std::uint8_t> pixels = pattern(384 * 289 * 3);
    std::vector<std::uint8_t> bmp;
    ASSERT_TRUE(stbi_write_bmp_to_func(appendTo, &bmp, 384, 289, 3, pixels.data()));
    tool::writeFile(path, bmp);
}

std::string errorOfCorrect(const std::string& raw, const std::string& png,
                           bool frameAtEnd = false) {
    std::ostringstream out;
    const tool::ToolError error = errorOf([&] { tool::runCorrect({raw, png, frameAtEnd}, out); });
    EXPECT_EQ(error.exitCode(), tool::kExitFailure);
    EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
    return error.what();
}

// Each kind of file correct takes, and the frame it finds in it: the plugin's rule, the last
// 110976 bytes, whether they come after a 290th row or, when the user says so, an acquisition
// dump's header.
TEST(KycapCorrect, TakesTheFramesPeopleHaveAndCorrectsTheirLast289Rows) {
    using namespace kycap::imaging;
    const std::string folder = scratch("correct_kinds");
    const auto rawFile = [&](std::size_t size) {
        const std::string path = tool::joinPath(folder, "in.raw");
        tool::writeFile(path, pattern(size));
        return path;
    };
    const auto pngFile = [&](int height) {
        const std::string path = tool::joinPath(folder, "in.png");
        writePng(path, kRawWidth, height, 1);
        return path;
    };
    const auto lastFrame = [](const std::vector<std::uint8_t>& all) {
        return std::vector<std::uint8_t>(all.end() - kRawBytes, all.end());
    };
    const struct {
        const char* what;
        std::function<std::string()> make;
        std::vector<std::uint8_t> frame;
        bool frameAtEnd;
        const char* says;
    } cases[] = {
        {"raw frame", [&] { return rawFile(110976); }, pattern(110976), false,
         "(a raw 384 x 289 frame)"},
        {"raw 384 x 290", [&] { return rawFile(111360); }, lastFrame(pattern(111360)), false,
         "(a raw 384 x 290 acquisition, its last 289 rows)"},
        // The option changes nothing for the lengths taken without it.
        {"raw frame, --frame-at-end", [&] { return rawFile(110976); }, pattern(110976), true,
         "(a raw 384 x 289 frame)"},
        {"raw 384 x 290, --frame-at-end", [&] { return rawFile(111360); },
         lastFrame(pattern(111360)), true, "(a raw 384 x 290 acquisition, its last 289 rows)"},
        {"acquisition dump, --frame-at-end", [&] { return rawFile(262144); },
         lastFrame(pattern(262144)), true, "(raw, 262144 bytes: the last 110976)"},
        {"--save-raw PNG", [&] { return pngFile(289); }, pattern(110976), false,
         "(a 384 x 289 PNG, 8-bit grey)"},
        {"PNG 384 x 290", [&] { return pngFile(290); }, lastFrame(pattern(111360)), false,
         "(a 384 x 290 PNG, 8-bit grey, its last 289 rows)"},
        {"PNG 384 x 290, --frame-at-end", [&] { return pngFile(290); }, lastFrame(pattern(111360)),
         true, "(a 384 x 290 PNG, 8-bit grey, its last 289 rows)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        fs::create_directories(folder);
        const std::string input = c.make();
        const std::string output = tool::joinPath(folder, "out.png");
        std::ostringstream out;
        ASSERT_EQ(tool::runCorrect({input, output, c.frameAtEnd}, out), tool::kExitOk);
        EXPECT_NE(out.str().find(c.says), std::string::npos) << out.str();
        EXPECT_EQ(tool::readGreyPng(output).pixels, corrected(c.frame));
        EXPECT_EQ(listing(folder).size(), 2u) << "a temporary file was left behind";
    }
}

// A frame that starts as an image or a program does: refused, with --raw named; with --raw,
// its bytes are the frame, even those of a whole PNG file.
TEST(KycapCorrect, RawTakesAFrameWhateverItsFirstBytes) {
    using namespace std::string_literals;
    const std::string folder = scratch("correct_raw");
    const std::string input = tool::joinPath(folder, "in.raw");
    const std::string output = tool::joinPath(folder, "out.png");
    for (const std::string& head :
         {"\xff\xd8\xff\xe0\0\x10JFIF\0"s, "\x89PNG\r\n\x1a\n"s, "GIF89a"s, "MM\0*"s}) {
        SCOPED_TRACE(head);
        fs::remove_all(folder);
        fs::create_directories(folder);
        writeStartingWith(input, head, 110976);
        EXPECT_NE(errorOfCorrect(input, output).find("say so with --raw"), std::string::npos);
        std::ostringstream out;
        ASSERT_EQ(tool::runCorrect({input, output, false, true}, out), tool::kExitOk);
        EXPECT_NE(out.str().find("(a raw 384 x 289 frame)"), std::string::npos) << out.str();
        std::vector<std::uint8_t> frame = pattern(110976);
        std::copy(head.begin(), head.end(), frame.begin());
        EXPECT_EQ(tool::readGreyPng(output).pixels, corrected(frame));
    }
    // A real PNG of a frame's shape, taken as raw bytes: the file's length decides, as for any
    // raw file.
    fs::remove_all(folder);
    fs::create_directories(folder);
    writePng(input, 384, 289, 1);
    std::ostringstream out;
    const std::string error = errorOf([&] {
                                  tool::runCorrect({input, output, false, true}, out);
                              }).what();
    EXPECT_NE(error.find("in.raw holds "), std::string::npos) << error;
}

TEST(KycapCorrect, SaysWhatItFoundAndWhatItTakes) {
    const std::string folder = scratch("correct_refused");
    const std::string accepted = "correct takes a grey 8-bit PNG of 384 x 289";
    const std::string notRaw = ", not a raw frame; correct takes raw 384 x 289 grey bytes or a "
                               "grey 8-bit PNG; if it is a raw frame all the same, say so with "
                               "--raw";
    const std::string orRaw = "; if it is a raw frame all the same, say so with --raw";
    const std::string lengths = "; a raw frame is 110976 bytes (384 x 289 grey bytes, row by "
                                "row), or 111360 with the sensor's leading row: if the last "
                                "110976 bytes of this file are the frame, say so with "
                                "--frame-at-end";
    const auto raw = [](std::size_t size) {
        return [size](const std::string& p) { tool::writeFile(p, pattern(size)); };
    };
    const auto startingWith = [](std::string head) {
        return [head](const std::string& p) { writeStartingWith(p, head, 110976); };
    };
    const struct {
        const char* what;
        std::function<void(const std::string&)> make;
        std::string says;
        bool frameAtEnd = false;
    } cases[] = {
        {"empty", raw(0), "in is empty; " + accepted},
        {"a byte short", raw(110975),
         "in holds 110975 bytes, fewer than the 110976 of a raw 384 x 289 frame; " + accepted},
        {"a byte short, --frame-at-end", raw(110975),
         "in holds 110975 bytes, fewer than the 110976 of a raw 384 x 289 frame; " + accepted,
         true},
        // Lengths between and beyond the two a frame comes in: only with the option.
        {"a byte long", raw(110977), "in holds 110977 bytes" + lengths},
        {"between a frame and an acquisition", raw(111000), "in holds 111000 bytes" + lengths},
        {"200000 bytes", raw(200000), "in holds 200000 bytes" + lengths},
        // What is not a frame at all is named, with the option too and at a frame's length.
        {"a JPEG of 200000 bytes", writeJpeg, "in is a JPEG image" + notRaw},
        {"a JPEG of 200000 bytes, --frame-at-end", writeJpeg, "in is a JPEG image" + notRaw, true},
        {"a BMP image, --frame-at-end", writeBmp, "in is a BMP image" + notRaw, true},
        {"a frame's length that is a JPEG", startingWith("\xff\xd8\xff\xe0\0\x10"),
         "in is a JPEG image" + notRaw},
        {"a frame's length that is a GIF", startingWith("GIF89a"), "in is a GIF image" + notRaw},
        {"a damaged PNG", startingWith("\x89PNG\r\n\x1a\n"), "in is a PNG image" + notRaw},
        {"a PNG a row short", [](const std::string& p) { writePng(p, 384, 288, 1); },
         "is a 384 x 288 PNG, 8-bit grey; " + accepted},
        {"a PNG, with the hint", [](const std::string& p) { writePng(p, 384, 288, 1); }, orRaw},
        {"a corrected image", [](const std::string& p) { writePng(p, 355, 390, 1); },
         "is a 355 x 390 PNG, 8-bit grey; " + accepted},
        {"colour", [](const std::string& p) { writePng(p, 384, 289, 3); },
         "is a 384 x 289 PNG, 8-bit RGB; " + accepted},
        {"grey and alpha", [](const std::string& p) { writePng(p, 384, 290, 2); },
         "is a 384 x 290 PNG, 8-bit grey and alpha; " + accepted},
        {"too large to be anything",
         [](const std::string& p) { tool::writeFile(p, pattern((16u << 20) + 1)); },
         "holds 16777217 bytes, more than the 16777216 kycap reads; " + accepted},
        {"a folder", [](const std::string& p) { fs::create_directories(fs::u8path(p)); },
         "it is a folder, not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string input = tool::joinPath(folder, "in");
        fs::remove_all(fs::u8path(input));
        c.make(input);
        const std::string output = tool::joinPath(folder, "out.png");
        const std::string error = errorOfCorrect(input, output, c.frameAtEnd);
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(fs::u8path(output)));
    }
    EXPECT_NE(errorOfCorrect(tool::joinPath(folder, "none.raw"), tool::joinPath(folder, "o.png"))
                  .find("cannot read"),
              std::string::npos);
}

// The program itself, the file most likely to be passed by a slip of the shell's completion:
// refused by what it is (an ELF program here, a PE one on Windows), option or not.
TEST(KycapCorrect, RefusesTheKycapProgramByName) {
    const std::string folder = scratch("correct_program");
    bool found = false;
    for (const char* program : {"kycap", "kycap.exe"}) {
        if (!fs::is_regular_file(program))
            continue;
        found = true;
        for (bool frameAtEnd : {false, true}) {
            SCOPED_TRACE(frameAtEnd);
            const std::string output = tool::joinPath(folder, "out.png");
            const std::string error = errorOfCorrect(program, output, frameAtEnd);
            EXPECT_EQ(error.rfind(std::string(program) + " is a", 0), 0u) << error;
            EXPECT_NE(error.find(" program or library"), std::string::npos) << error;
            EXPECT_NE(error.find(", not a raw frame"), std::string::npos) << error;
            EXPECT_FALSE(fs::exists(fs::u8path(output)));
        }
    }
    EXPECT_TRUE(found) << "no kycap program in " << fs::current_path();
}

// The output named as the input, however it is spelt: refused, and the frame stays.
TEST(KycapCorrect, NeverWritesOverItsInput) {
    const std::string folder = scratch("correct_same");
    const std::string raw = tool::joinPath(folder, "frame.raw");
    const std::vector<std::uint8_t> frame = pattern(110976);
    tool::writeFile(raw, frame);
    std::vector<std::string> spellings = {
        raw, tool::joinPath(tool::joinPath(folder, "."), "frame.raw"),
        tool::joinPath(tool::joinPath(tool::joinPath(folder, "sub"), ".."), "frame.raw")};
    fs::create_directories(fs::u8path(tool::joinPath(folder, "sub")));
    std::error_code error;
    fs::create_hard_link(fs::u8path(raw), fs::u8path(tool::joinPath(folder, "hard.raw")), error);
    if (!error)
        spellings.push_back(tool::joinPath(folder, "hard.raw"));
    fs::create_symlink(fs::u8path(raw), fs::u8path(tool::joinPath(folder, "soft.raw")), error);
    if (!error)
        spellings.push_back(tool::joinPath(folder, "soft.raw"));
    for (const std::string& output : spellings) {
        EXPECT_NE(errorOfCorrect(raw, output).find("is the input file " + raw), std::string::npos)
            << output;
        EXPECT_EQ(tool::readFile(raw, 1u << 20), frame) << output;
    }
}

// The family's own captures, 384 x 290 grey, as they come.
TEST(KycapCorrect, CorrectsTheFamilysRealCapturesWithoutConversion) {
    const std::string fixtures = KYCAP_FIXTURES_DIR;
    if (!fs::is_directory(fs::u8path(fixtures)))
        GTEST_SKIP() << "no fixtures at " << fixtures;
    const std::string folder = scratch("correct_fixtures");
    for (const char* name : {"family-skin-a.png", "family-skin-b.png"}) {
        SCOPED_TRACE(name);
        const std::string input = tool::joinPath(fixtures, name);
        const tool::GreyImage capture = tool::readGreyPng(input);
        ASSERT_EQ(capture.width, 384);
        ASSERT_EQ(capture.height, 290);
        const std::string output = tool::joinPath(folder, std::string(name) + ".out.png");
        std::ostringstream out;
        ASSERT_EQ(tool::runCorrect({input, output}, out), tool::kExitOk);
        const std::vector<std::uint8_t> frame(capture.pixels.begin() + 384, capture.pixels.end());
        EXPECT_EQ(tool::readGreyPng(output).pixels, corrected(frame));
    }
}

TEST(KycapCorrect, WritesThePluginsCorrectionOfTheFrameAt500Dpi) {
    using namespace kycap::imaging;
    const std::string folder = scratch("correct_frame");
    std::vector<std::uint8_t> frame = pattern(static_cast<std::size_t>(kRawBytes));
    const std::string raw = tool::joinPath(folder, "frame.raw");
    const std::string png = tool::joinPath(folder, "frame.png");
    tool::writeFile(raw, frame);
    std::ostringstream out;
    EXPECT_EQ(tool::runCorrect({raw, png}, out), tool::kExitOk);

    const std::vector<std::uint8_t> expected = corrected(frame);
    const tool::GreyImage written = tool::readGreyPng(png);
    EXPECT_EQ(written.width, kCorrectedWidth);
    EXPECT_EQ(written.height, kCorrectedHeight);
    EXPECT_EQ(written.pixels, expected);
    EXPECT_EQ(tool::pngDpi(bytesOf(png)), kCorrectedDpi);
}

} // namespace
