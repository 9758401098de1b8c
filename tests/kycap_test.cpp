// kycap, the command-line host: its command line, its PNG files, and its commands run
// in-process against the built plugin and the simulated reader beside this test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>

#include "host/common/error.h"
#include "host/common/events.h"
#include "host/common/files.h"
#include "host/common/os.h"
#include "host/common/png.h"
#include "host/common/reader.h"
#include "host/common/timeline.h"
#include "host/kycap/cli.h"
#include "host/kycap/commands.h"
#include "host/kycap/image_files.h"
#include "imaging/FrameCorrector.h"
#include "imaging/correction.h"
#include "kycap_stb_write.h"
#include "platform/platform.h"
#include "sim/dpsim.h"
#include "win32_helpers/system_text.h"

namespace fs = std::filesystem;
namespace tool = kycap::tool;
using tool::Command;
using tool::ReaderChoice;

namespace {

// A fresh folder under the test's working directory (bin/), in its folder for tests.
std::string scratch(const std::string& name) {
    // The folder is named after the test's own name for it, so two tests that passed the same name
    // would wipe each other's files. What an earlier run left is removed first, because several
    // tests compare the whole listing of their folder and would count old files as new ones.
    const fs::path path = fs::current_path() / "test-only" / ("kycap_test_" + name);
    fs::remove_all(path);
    fs::create_directories(path);
    return path.string();
}

// Repeatable bytes that differ from place to place. The product alone would repeat after 256
// bytes; mixing in i >> 7 breaks that: byte 0 is 0 and byte 256 is 2. A shorter pattern is the
// start of a longer one, so a frame cut from the wrong end shows: the last 110976 bytes of
// pattern(111360) begin at i = 384, with 0x80 ^ 3 = 131, where pattern(110976) begins with 0.
std::vector<std::uint8_t> pattern(std::size_t bytes) {
    std::vector<std::uint8_t> v(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        v[i] = static_cast<std::uint8_t>((i * 37) ^ (i >> 7));
    return v;
}

// The size limit is the one for PNG files, so this is meant for what the tool wrote or for small
// test files. A missing file ends in the exception of readFile, not in an empty vector.
std::vector<std::uint8_t> bytesOf(const std::string& path) {
    return tool::readFile(path, tool::kMaxPngFileBytes);
}

// The files in folder, sorted: what a user would see there, temporary files included.
std::vector<std::string> listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::u8path(folder)))
        names.push_back(entry.path().filename().u8string());
    // A directory iterator promises no order, and the callers compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// The default reader is fixed to System here, so a test that needs the simulated one must name it
// in its arguments or call parseCommandLine itself.
Command parse(const std::vector<std::string>& args) {
    return tool::parseCommandLine(args, ReaderChoice::System);
}

// The plugin's correction of a raw frame (which it leaves turned).
std::vector<std::uint8_t> corrected(std::vector<std::uint8_t> frame) {
    using namespace kycap::imaging;
    // The frame comes in by value because correct() turns it in place: the turning happens in this
    // copy, and a caller can go on comparing with its own frame. The frame must hold kRawBytes
    // bytes, as only a bare pointer is handed on.
    std::vector<std::uint8_t> image(static_cast<std::size_t>(kCorrectedBytes));
    const auto corrector = std::make_unique<FrameCorrector>(); // may outgrow a stack
    corrector->correct(frame.data(), image.data());
    return image;
}

// Runs f and answers the ToolError it throws (failing the test when it throws none).
template <typename F> tool::ToolError errorOf(F f) {
    // Only ToolError is caught. Another exception, a filesystem_error for instance, passes through
    // and fails the test under its own text, which is what a command that should have wrapped it
    // deserves.
    try {
        f();
    } catch (const tool::ToolError& error) {
        return error;
    }
    // A non-fatal failure, as this function returns a value and gtest's fatal assertions need a
    // void function. The error returned after it has no text and the exit code of success, so the
    // caller's own checks run on without anything to read out of range.
    ADD_FAILURE() << "no ToolError thrown";
    return tool::ToolError(tool::kExitOk, "");
}

TEST(KycapCommandLine, AcceptsEachCommandAndItsOptions) {
    // Both spellings of a value are in one line: "--frames 12" as two arguments and "--out=shots"
    // as one. The simulated reader is named because --save-raw is refused with the system's.
    const Command capture = parse({"capture", "--frames", "12", "--out=shots", "--timeout", "3",
                                   "--reader", "sim", "--save-raw", "--quiet"});
    EXPECT_EQ(capture.name, "capture");
    const auto& options = capture.optionsAs<tool::CaptureOptions>();
    EXPECT_EQ(options.frames, 12);
    EXPECT_EQ(options.outDir, "shots");
    EXPECT_EQ(options.timeoutSeconds, 3);
    EXPECT_EQ(options.reader, ReaderChoice::Simulated);
    EXPECT_TRUE(options.saveRaw);
    EXPECT_TRUE(options.quiet);

    // Called directly, with the other default reader: the value has to come through when --reader
    // is not given.
    const Command defaultCapture = tool::parseCommandLine({"capture"}, ReaderChoice::Simulated);
    const auto& defaults = defaultCapture.optionsAs<tool::CaptureOptions>();
    EXPECT_EQ(defaults.frames, 5);
    EXPECT_EQ(defaults.outDir, "out");
    EXPECT_EQ(defaults.reader, ReaderChoice::Simulated);
    EXPECT_FALSE(defaults.saveRaw);

    EXPECT_EQ(parse({"info", "--reader", "system"}).optionsAs<tool::InfoOptions>().reader,
              ReaderChoice::System);
    const Command correct = parse({"correct", "frame.raw", "frame.png"});
    EXPECT_EQ(correct.name, "correct");
    EXPECT_EQ(correct.optionsAs<tool::CorrectOptions>().rawPath, "frame.raw");
    EXPECT_EQ(correct.optionsAs<tool::CorrectOptions>().pngPath, "frame.png");
    EXPECT_FALSE(correct.optionsAs<tool::CorrectOptions>().frameAtEnd);
    // The option stands before the file names in one case and after them in the other; neither
    // place may shift which name is the input and which the output.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"correct", "--frame-at-end", "dump.bin", "frame.png"},
          std::vector<std::string>{"correct", "dump.bin", "frame.png", "--frame-at-end"}}) {
        const Command atEndCommand = parse(args);
        const auto& atEnd = atEndCommand.optionsAs<tool::CorrectOptions>();
        EXPECT_EQ(atEnd.rawPath, "dump.bin");
        EXPECT_EQ(atEnd.pngPath, "frame.png");
        EXPECT_TRUE(atEnd.frameAtEnd);
    }
    // The option spelling --help ends up as the command "help", so whoever runs a Command has one
    // name to look for.
    EXPECT_EQ(parse({"--help"}).name, "help");
    EXPECT_EQ(parse({"version"}).name, "version");
}

TEST(KycapCommandLine, RejectsWhatItCannotUseWithOneLineUsageError) {
    // Each message is matched by a part of it. The number rows hold what strtol or stoi would let
    // through: " 2" and "+2" are read as 2, and "3x" as 3 with the rest ignored. They must be
    // refused, and the message must quote the argument as typed, spaces included.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"capture", "--frames", "0"}, "--frames wants a whole number from 1"},
        {{"capture", "--frames", "3x"}, "not '3x'"},
        {{"capture", "--frames", " 2"}, "not ' 2'"},
        {{"capture", "--frames", "+2"}, "not '+2'"},
        {{"capture", "--frames", "2 "}, "not '2 '"},
        {{"capture", "--frames", "-0"}, "not '-0'"},
        {{"capture", "--timeout", "0x10"}, "not '0x10'"},
        {{"capture", "--frames"}, "--frames needs a value"},
        {{"capture", "--timeout", "-1"}, "--timeout wants"},
        {{"capture", "--reader", "usb"}, "--reader wants 'sim' or 'system'"},
        {{"capture", "--fast"}, "unknown option '--fast' for capture"},
        {{"capture", "extra"}, "unexpected argument 'extra'"},
        {{"capture", "--quiet=yes"}, "--quiet takes no value"},
        {{"capture", "--save-raw", "--reader", "system"}, "--save-raw works with the simulated"},
        {{"capture", "--out="}, "--out needs a folder"},
        {{"info", "--frames", "2"}, "unknown option '--frames' for info"},
        {{"correct", "only-one.raw"}, "correct wants two arguments"},
        {{"correct", "a.raw", "b.png", "c"}, "correct wants two arguments"},
        {{"correct", "--raw", "b.png"}, "unknown option '--raw' for correct"},
        {{"correct", "-", "b.png"}, "correct wants file names, not '-'"},
        {{"correct", "--frame-at-end=yes", "a.raw", "b.png"}, "--frame-at-end takes no value"},
        {{"correct", "--frame-at-end", "a.raw"}, "correct wants two arguments"},
        {{"help", "me"}, "no help for 'me'"},
        {{"help", "capture", "now"}, "unexpected argument 'now' for help"},
        {{"version", "2"}, "unexpected argument '2' for version"},
        {{"replay", "r.kycaprec", "--list", "--out", "shots"}, "leave out --out"},
    };
    for (const auto& c : cases) {
        // A command line that is accepted by mistake fails inside errorOf and again at the exit
        // code below, since the error answered then carries kExitOk.
        const tool::ToolError error = errorOf([&] { parse(c.args); });
        EXPECT_EQ(error.exitCode(), tool::kExitUsage);
        EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
    }
}

TEST(KycapCommandLine, HelpForOneCommandEitherWayRound) {
    // A request for help wins over the rest of the line: "--frames bad" is a usage error by
    // itself, yet with --help after it the answer is the help for capture. An empty topic stands
    // for the general help.
    const struct {
        std::vector<std::string> args;
        const char* topic;
    } cases[] = {
        {{"help"}, ""},
        {{"--help"}, ""},
        {{"help", "capture"}, "capture"},
        {{"capture", "--help"}, "capture"},
        {{"capture", "--frames", "2", "-h"}, "capture"},
        {{"capture", "--frames", "bad", "--help"}, "capture"},
        {{"correct", "--help"}, "correct"},
        {{"help", "info"}, "info"},
        {{"info", "/?"}, "info"},
    };
    for (const auto& c : cases) {
        const Command command = parse(c.args);
        EXPECT_EQ(command.name, "help") << c.args[0];
        EXPECT_EQ(command.optionsAs<tool::HelpOptions>().topic, c.topic) << c.args[0];
    }
    // rfind with position 0 can match only at the very start, so this is a "starts with" check,
    // where find would also accept the usage line further down.
    EXPECT_EQ(tool::usageText("capture").rfind("usage: kycap capture [--frames N]", 0), 0u);
    EXPECT_NE(tool::usageText("capture").find("Numbering goes on"), std::string::npos);
    EXPECT_EQ(
        tool::usageText("correct").rfind("usage: kycap correct [--frame-at-end] RAW OUT.png", 0),
        0u);
    EXPECT_NE(tool::usageText().find("kycap help COMMAND"), std::string::npos);
}

TEST(KycapPng, RoundTripsGreyPixelsAndRecordsTheResolution) {
    // The sizes cover the corrected image, the raw frame, a single pixel and an odd width that no
    // row padding would leave unnoticed. A dpi of 0 has to come back as 0.
    const struct {
        int width, height, dpi;
    } cases[] = {{355, 390, 500}, {384, 289, 0}, {1, 1, 1000}, {7, 3, 96}};
    const std::string folder = scratch("png");
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> pixels =
            pattern(static_cast<std::size_t>(c.width) * c.height);
        const std::string path = tool::joinPath(folder, "p.png");
        tool::writeGreyPng(path, pixels.data(), c.width, c.height, c.dpi);
        const std::vector<std::uint8_t> bytes = bytesOf(path);
        // PNG records resolution in whole pixels per metre, so the value is rounded on the way.
        // 500 dpi is 19685.04 per metre, kept as 19685, which is 499.999 dpi again: the reader has
        // to round to the nearest, as cutting off the fraction would give 499.
        EXPECT_EQ(tool::pngDpi(bytes), c.dpi) << c.width << " x " << c.height;
        // Fatal, because the next lines index the bytes. The header's place is fixed by the
        // format: 8 bytes of signature, 4 of length, 4 of chunk type, 4 of width and 4 of height
        // put the bit depth at 24 and the colour type at 25.
        ASSERT_GE(bytes.size(), 26u);
        EXPECT_EQ(bytes[24], 8) << "bit depth";
        EXPECT_EQ(bytes[25], 0) << "colour type grey";
        const tool::GreyImage back = tool::readGreyPng(path);
        EXPECT_EQ(back.width, c.width);
        EXPECT_EQ(back.height, c.height);
        EXPECT_EQ(back.pixels, pixels);
    }
}

// The family's real captures, corrected as kycap saves them, take well under their pixels'
// size; a writer that stored them, or filtered them badly, would not.
TEST(KycapPng, WritesCorrectedRealCapturesInUnderSixtyPercentOfTheirPixels) {
    using namespace kycap::imaging;
    const std::string fixtures = KYCAP_FIXTURES_DIR;
    // The captures are not needed for the build, so a checkout without them skips this test
    // instead of failing it.
    if (!fs::is_directory(fs::u8path(fixtures)))
        GTEST_SKIP() << "no fixtures at " << fixtures;
    for (const char* name : {"family-skin-a.png", "family-skin-b.png"}) {
        SCOPED_TRACE(name);
        const tool::GreyImage capture = tool::readGreyPng(tool::joinPath(fixtures, name));
        // The captures have 290 rows and the correction takes 289, so the frame is counted from
        // the end: 111360 - 110976 = 384 bytes, the first row, stay out.
        const std::vector<std::uint8_t> image = corrected(
            std::vector<std::uint8_t>(capture.pixels.end() - kRawBytes, capture.pixels.end()));
        const std::vector<std::uint8_t> png =
            tool::encodeGreyPng(image.data(), kCorrectedWidth, kCorrectedHeight, kCorrectedDpi);
        // The corrected image has 355 x 390 = 138450 pixels of one byte, so the limit is 83070
        // bytes. Multiplying before dividing keeps the integer arithmetic from losing the
        // fraction.
        EXPECT_LE(png.size(), image.size() * 6 / 10);
        tool::GreyImage back;
        // The small size counts for nothing unless the pixels survive it, so the same bytes are
        // decoded and compared.
        ASSERT_TRUE(tool::decodeGreyPng(png, back));
        EXPECT_EQ(back.pixels, image);
    }
}

// stb's writers hand their output to this, with a std::vector<std::uint8_t> as context.
void appendTo(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    // Added at the end, not assigned: stb may hand over one image in several pieces, as its BMP
    // writer does.
    out->insert(out->end(), static_cast<std::uint8_t*>(data),
                static_cast<std::uint8_t*>(data) + size);
}

// Writes a PNG of any channel count, as other tools would.
void writePng(const std::string& path, int width, int height, int channels) {
    const std::vector<std::uint8_t> pixels =
        pattern(static_cast<std::size_t>(width) * height * channels);
    // Grey goes through the tool's own writer, without a resolution. The other channel counts need
    // stb, as writeGreyPng has no way to write them.
    if (channels == 1) {
        tool::writeGreyPng(path, pixels.data(), width, height, 0);
        return;
    }
    std::vector<std::uint8_t> png;
    // A fatal assertion leaves just this function; the test that called it goes on and then fails
    // on the missing file. The last argument is the distance between rows in bytes, here without
    // padding.
    ASSERT_TRUE(stbi_write_png_to_func(appendTo, &png, width, height, channels, pixels.data(),
                                       width * channels));
    tool::writeFile(path, png);
}

// A file of size bytes whose first bytes are head, the rest a plausible frame.
void writeStartingWith(const std::string& path, const std::string& head, std::size_t size) {
    // The head must not be longer than size, as it is copied over the first bytes without a check.
    // It is a std::string so that it can carry zero bytes.
    std::vector<std::uint8_t> bytes = pattern(size);
    std::copy(head.begin(), head.end(), bytes.begin());
    tool::writeFile(path, bytes);
}

// What people pass to correct by mistake: the start of a JPEG photograph (the start-of-image
// marker and a JFIF segment) in a file of a photograph's size, which is no length a frame
// comes in; and a real BMP image of the frame's size in colour, as stb writes it.
void writeJpeg(const std::string& path) {
    using namespace std::string_literals;
    // The s suffix matters: the text has zero bytes in it, and made from a plain char pointer the
    // string would end after the first four bytes, before "JFIF".
    writeStartingWith(path, "\xff\xd8\xff\xe0\0\x10JFIF\0\x01\x01"s, 200000);
}

void writeBmp(const std::string& path) {
    // Three bytes for each of 384 x 289 pixels make 332928 bytes, and more with the BMP header.
    // The file is thus longer than a raw frame, and --frame-at-end would find enough bytes in it
    // to take if the kind of file were not looked at first.
    const std::vector<std::uint8_t> pixels = pattern(384 * 289 * 3);
    std::vector<std::uint8_t> bmp;
    ASSERT_TRUE(stbi_write_bmp_to_func(appendTo, &bmp, 384, 289, 3, pixels.data()));
    tool::writeFile(path, bmp);
}

std::string errorOfCorrect(const std::string& raw, const std::string& png,
                           bool frameAtEnd = false) {
    std::ostringstream out;
    // Refusals of a file's content leave with kExitFailure, unlike the usage errors of the command
    // line, and are held to one line as well. The text is returned for the caller to match.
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
    // Both makers write pattern() data under a fixed name. A PNG of 384 x height holds exactly
    // pattern(384 * height), so the expected frames in the table can be given by the same function
    // without reading the file back.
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
    // The vector must hold at least kRawBytes bytes, or the start of the range would lie before
    // its beginning. The table calls it with 111360 bytes, where 384 are skipped, and with 262144,
    // where 151168 are.
    const auto lastFrame = [](const std::vector<std::uint8_t>& all) {
        return std::vector<std::uint8_t>(all.end() - kRawBytes, all.end());
    };
    // The input is given as a function and not as a path, because the loop empties the folder
    // before each case and the file has to be made after that. The frame is what the test itself
    // cuts out, and says is the part of the output that tells the user how the file was
    // understood.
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
        // Emptied for each case, so that the count of two files at the end means this case's input
        // and output and nothing from the case before.
        fs::remove_all(folder);
        fs::create_directories(folder);
        const std::string input = c.make();
        const std::string output = tool::joinPath(folder, "out.png");
        std::ostringstream out;
        ASSERT_EQ(tool::runCorrect({input, output, c.frameAtEnd}, out), tool::kExitOk);
        EXPECT_NE(out.str().find(c.says), std::string::npos) << out.str();
        // The saved image is compared with the correction of the expected frame. A frame taken one
        // row off would still give an image of the right size, so the pixels have to be compared.
        EXPECT_EQ(tool::readGreyPng(output).pixels, corrected(c.frame));
        EXPECT_EQ(listing(folder).size(), 2u) << "a temporary file was left behind";
    }
}

TEST(KycapCorrect, SaysWhatItFoundAndWhatItTakes) {
    const std::string folder = scratch("correct_refused");
    // These three endings are shared by the rows below. They differ by what the user can do next:
    // bring another file, see that the file is of another kind, or confirm with --frame-at-end
    // that a raw file of unusual length ends in a frame.
    const std::string accepted = "correct takes a grey 8-bit PNG of 384 x 289";
    const std::string notRaw = ", not a raw frame; correct takes raw 384 x 289 grey bytes or a "
                               "grey 8-bit PNG";
    const std::string lengths = "; a raw frame is 110976 bytes (384 x 289 grey bytes, row by "
                                "row), or 111360 with the sensor's leading row: if the last "
                                "110976 bytes of this file are the frame, say so with "
                                "--frame-at-end";
    // The inner lambda captures size by value because it is stored in the table and runs after the
    // outer call has returned; a reference would dangle. The same goes for head below.
    const auto raw = [](std::size_t size) {
        return [size](const std::string& p) { tool::writeFile(p, pattern(size)); };
    };
    const auto startingWith = [](std::string head) {
        return [head](const std::string& p) { writeStartingWith(p, head, 110976); };
    };
    // Rows that leave out the last member get false. The option lifts the refusal of odd lengths
    // and no other: one byte short is still refused, since there is no whole frame to take, and so
    // is a file that shows itself to be a JPEG or a BMP image.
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
        {"a frame's length that is a JPEG", startingWith("\xff\xd8\xff\xe0"),
         "in is a JPEG image" + notRaw},
        {"a frame's length that is a GIF", startingWith("GIF89a"), "in is a GIF image" + notRaw},
        {"a damaged PNG", startingWith("\x89PNG\r\n\x1a\n"), "in is a PNG image" + notRaw},
        {"a PNG a row short", [](const std::string& p) { writePng(p, 384, 288, 1); },
         "is a 384 x 288 PNG, 8-bit grey; " + accepted},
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
        // The name has no extension, so the kind can be told by content alone. It is also the end
        // of the path in the message, which is why the expected texts can start with "in is" and
        // "in holds".
        const std::string input = tool::joinPath(folder, "in");
        // remove_all and not remove: it takes a file, a folder with content or nothing at all, and
        // the cases leave files as well as a folder under this name.
        fs::remove_all(fs::u8path(input));
        c.make(input);
        const std::string output = tool::joinPath(folder, "out.png");
        const std::string error = errorOfCorrect(input, output, c.frameAtEnd);
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        // A refused input must not leave an output behind. As no case writes one, the folder needs
        // no clearing of out.png between cases.
        EXPECT_FALSE(fs::exists(fs::u8path(output)));
    }
    // A file that is not there at all gets a message about reading, without the explanation of
    // what correct takes.
    EXPECT_NE(errorOfCorrect(tool::joinPath(folder, "none.raw"), tool::joinPath(folder, "o.png"))
                  .find("cannot read"),
              std::string::npos);
}

// The program itself, the file most likely to be passed by a slip of the shell's completion:
// refused by what it is (an ELF program here, a PE one on Windows), option or not.
TEST(KycapCorrect, RefusesTheKycapProgramByName) {
    const std::string folder = scratch("correct_program");
    // Remembers that one of the two names was there. Without it the test would pass without
    // checking anything when run from a folder that holds no program, since the names are looked
    // up in the working directory.
    bool found = false;
    for (const char* program : {"kycap", "kycap.exe"}) {
        if (!fs::is_regular_file(program))
            continue;
        found = true;
        for (bool frameAtEnd : {false, true}) {
            SCOPED_TRACE(frameAtEnd);
            const std::string output = tool::joinPath(folder, "out.png");
            const std::string error = errorOfCorrect(program, output, frameAtEnd);
            // The message has to begin with the path as it was given. " is a" is also the
            // beginning of " is an", so the one check fits both an ELF and a PE wording.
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
    // Spellings that differ as text but lead to the same file. Comparing the two strings would let
    // the second and third through, and the output would replace the frame.
    std::vector<std::string> spellings = {
        raw, tool::joinPath(tool::joinPath(folder, "."), "frame.raw"),
        tool::joinPath(tool::joinPath(tool::joinPath(folder, "sub"), ".."), "frame.raw")};
    // Needed before the loop: on POSIX systems a path through "sub/.." resolves only when sub
    // exists.
    fs::create_directories(fs::u8path(tool::joinPath(folder, "sub")));
    std::error_code error;
    // A hard link is a second name of equal standing, which no tidying of the path can reveal; the
    // files themselves must be compared. The overload with an error code is used because not every
    // file system or account may make links; a link that fails is left out of the list.
    fs::create_hard_link(fs::u8path(raw), fs::u8path(tool::joinPath(folder, "hard.raw")), error);
    if (!error)
        spellings.push_back(tool::joinPath(folder, "hard.raw"));
    fs::create_symlink(fs::u8path(raw), fs::u8path(tool::joinPath(folder, "soft.raw")), error);
    if (!error)
        spellings.push_back(tool::joinPath(folder, "soft.raw"));
    for (const std::string& output : spellings) {
        EXPECT_NE(errorOfCorrect(raw, output).find("is the input file " + raw), std::string::npos)
            << output;
        // Read again after each attempt, so that a refusal that came after the file had been
        // opened for writing would show as lost content.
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
        // Skips the leading row by its 384 bytes. With the height asserted above, this leaves 289
        // x 384 = 110976 bytes, the same frame as counting from the end.
        const std::vector<std::uint8_t> frame(capture.pixels.begin() + 384, capture.pixels.end());
        EXPECT_EQ(tool::readGreyPng(output).pixels, corrected(frame));
    }
}

// A write that fails leaves the file that was there as it was, and nothing else behind.
TEST(KycapFiles, AFailedWriteKeepsTheOldFileAndLeavesNoPart) {
    const std::string folder = scratch("files_atomic");
    const std::string path = tool::joinPath(folder, "image.png");
    tool::writeFile(path, pattern(1000));
    // The second content is shorter on purpose: writing over the first 50 bytes in place would
    // leave 1000 bytes in the file.
    tool::writeFile(path, pattern(50)); // replaced, not truncated into
    EXPECT_EQ(tool::readFile(path, 1u << 20), pattern(50));
    // A folder in the way of the rename: the write fails after the data went to disk.
    const std::string blocked = tool::joinPath(folder, "blocked");
    // The folder inside keeps "blocked" from being empty, so it cannot be cleared away by a plain
    // remove to make room for the file.
    fs::create_directories(fs::u8path(tool::joinPath(blocked, "inside")));
    const tool::ToolError error = errorOf([&] { tool::writeFile(blocked, pattern(100)); });
    EXPECT_NE(std::string(error.what()).find("cannot write " + blocked), std::string::npos);
    // The whole listing is compared: it shows both that the obstacle is still there and that no
    // temporary file stayed beside it.
    EXPECT_EQ(listing(folder), (std::vector<std::string>{"blocked", "image.png"}));
}

// A new file never replaces one that is there, and leaves nothing else behind either way.
TEST(KycapFiles, ANewFileNeverReplacesOneThatIsThere) {
    const std::string folder = scratch("files_new");
    const std::string path = tool::joinPath(folder, "image-001.png");
    // A taken name is an ordinary answer, false, for the caller to try the next one. Other
    // failures, such as the missing folder further down, are thrown as ToolError; if they answered
    // false too, a search for a free number would never end.
    EXPECT_TRUE(tool::writeNewFile(path, pattern(100)));
    EXPECT_FALSE(tool::writeNewFile(path, pattern(50)));
    EXPECT_EQ(tool::readFile(path, 1u << 20), pattern(100));
    EXPECT_EQ(listing(folder), (std::vector<std::string>{"image-001.png"}));
    // A folder of the name is taken as well.
    fs::create_directories(fs::u8path(tool::joinPath(folder, "image-002.png")));
    EXPECT_FALSE(tool::writeNewFile(tool::joinPath(folder, "image-002.png"), pattern(10)));
    const tool::ToolError error = errorOf(
        [&] { tool::writeNewFile(tool::joinPath(tool::joinPath(folder, "none"), "x"), {}); });
    EXPECT_NE(std::string(error.what()).find("cannot write"), std::string::npos) << error.what();
    EXPECT_EQ(listing(folder), (std::vector<std::string>{"image-001.png", "image-002.png"}));
}

// Numbers another capture took are passed over, for the image and its raw frame together.
TEST(KycapFiles, NumberedImagesTakeTheNextFreeNumberForBothFiles) {
    const std::string folder = scratch("files_numbered");
    tool::writeFile(tool::joinPath(folder, "image-003.png"), pattern(10));
    tool::writeFile(tool::joinPath(folder, "raw-004.png"), pattern(10));
    const std::vector<std::uint8_t> image = pattern(30), raw = pattern(20);
    // Starts at number 3 with 5 as the last planned one. 3 is taken by an image and 4 by a raw
    // frame, so both files get 5 and two numbers count as skipped.
    const tool::SavedImage first = tool::saveNumberedImage(folder, 3, 5, image, &raw);
    EXPECT_EQ(first.number, 5);
    EXPECT_EQ(first.skipped, 2);
    EXPECT_EQ(first.rawPath, tool::joinPath(folder, "raw-005.png"));
    // Without a raw frame just the image is written, and a number past the last planned one is
    // allowed.
    const tool::SavedImage next = tool::saveNumberedImage(folder, 6, 5, image, nullptr);
    EXPECT_EQ(next.number, 6);
    EXPECT_EQ(next.skipped, 0);
    // There is no image-004.png: a number whose raw name is taken may not be left with half of a
    // pair.
    EXPECT_EQ(listing(folder),
              (std::vector<std::string>{"image-003.png", "image-005.png", "image-006.png",
                                        "raw-004.png", "raw-005.png"}));
    EXPECT_EQ(tool::readFile(tool::joinPath(folder, "image-003.png"), 1u << 20), pattern(10));
    // Past the last planned number the names grow a digit rather than lose one.
    EXPECT_EQ(tool::numberedFile("image-", 1000, 999), "image-1000.png");
    // The width follows the last planned number, with three digits as the least: 1000 has four, so
    // 7 becomes 0007, and the names sort in the order of capture.
    EXPECT_EQ(tool::numberedFile("image-", 7, 1000), "image-0007.png");
    // Leading zeros do not make the number octal: 0012 is 12, not 10. A name without a number
    // gives 0, which cannot be mistaken for an image, as numbering starts at 1.
    EXPECT_EQ(tool::fileNumber("raw-0012.png"), 12);
    EXPECT_EQ(tool::fileNumber("image-notes.png"), 0);
}

// Paths past the system's limits: a sentence that says which limit, never the library's
// "filesystem error", and no folder left of those the capture made on the way.
TEST(KycapFiles, APathPastTheSystemsLimitsGetsASentenceAndLeavesNoFolder) {
    const std::string folder = scratch("long_paths");
    // 24 folders of 200 characters come to more than 4800, past the 4096 that Linux allows for a
    // path, while each name stays under 255. The complaint can therefore only be about the whole
    // length; the other case has the single name of 300.
    std::string deep = tool::joinPath(folder, "made");
    for (int i = 0; i < 24; ++i)
        deep = tool::joinPath(deep, std::string(200, 'd'));
    const struct {
        const char* what;
        std::string outDir;
        const char* says;
    } cases[] = {
        {"one name too long", tool::joinPath(tool::joinPath(folder, "made"), std::string(300, 'n')),
         "more than the 255"},
        {"too long in all", deep, "choose a shorter one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tool::CaptureOptions options;
        options.outDir = c.outDir;
        options.reader = ReaderChoice::Simulated;
        std::ostringstream out;
        const tool::ToolError error =
            errorOf([&] { tool::runCapture(options, tool::os::executableFolder(), out); });
        const std::string said = error.what();
        EXPECT_EQ(error.exitCode(), tool::kExitFailure);
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_NE(said.find("choose a shorter one"), std::string::npos) << said;
        EXPECT_EQ(said.find("filesystem error"), std::string::npos) << said;
        // Both paths go through "made", which could be created before the limit is met, so it has
        // to be gone again. The text after << is evaluated only when the check fails, that is when
        // the folder has an entry, so the index is in range.
        EXPECT_TRUE(fs::is_empty(fs::u8path(folder))) << listing(folder)[0];
    }
}

// Lines are printed in the order events are handled; an earlier tick among them (an image
// queued while stopCapture ran) takes the time of the line before, and the wrap of the tick
// count is no step back.
TEST(KycapTimeline, TimesNeverGoBackwards) {
    std::ostringstream out;
    // The start lies 296 ticks before the 32-bit count wraps at 4294967296. Start + 1500 is
    // therefore 1204 as a number, smaller than the start, and gives 1.500 s only when the
    // difference is taken in unsigned 32-bit arithmetic.
    tool::Timeline timeline(out, 4294967000u, false);
    timeline.line(4294967000u + 1500u, "stopCapture", "Ok");
    timeline.line(4294967000u + 1200u, "image", "355 x 390, 500 dpi");
    timeline.line(4294967000u + 2000u, "finalize", "Ok");
    // Ten ticks before the start is 4294967286 as an unsigned difference, which would print as
    // some 49 days. It has to be recognised as a step back, and the line keeps the 2.000 s of the
    // one before.
    timeline.line(4294967000u - 10u, "late", "from before the start");
    EXPECT_EQ(out.str(), "       1.500 s  stopCapture     Ok\n"
                         "       1.500 s  image           355 x 390, 500 dpi\n"
                         "       2.000 s  finalize        Ok\n"
                         "       2.000 s  late            from before the start\n");
}

TEST(KycapSystemText, PlaceholdersAreFilledOrDroppedWithTheirWord) {
    // With no subject the placeholder goes, and a word such as "for" or "to" that would be left
    // hanging goes with it, while "file" in "The file %1 is" stays. A percent sign without a digit
    // after it is ordinary text, and a message without a placeholder does not get the subject
    // added.
    const struct {
        const char* message;
        const char* subject;
        const char* becomes;
    } cases[] = {
        {"Bad EXE format for %1", "dpFpFns.dll", "Bad EXE format for dpFpFns.dll"},
        {"Bad EXE format for %1", "", "Bad EXE format"},
        {"%1 is not a valid application", "x.dll", "x.dll is not a valid application"},
        {"Access is denied", "x", "Access is denied"},
        {"The file %1 is too large to copy to %2", "", "The file is too large to copy"},
        {"%1 is not a valid application", "", "is not a valid application"},
        {"100% done", "", "100% done"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kycap::win32::fillInserts(c.message, c.subject), c.becomes) << c.message;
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

    // Worked out from the frame in memory, which runCorrect never saw, so an error in reading the
    // file would show here too.
    const std::vector<std::uint8_t> expected = corrected(frame);
    const tool::GreyImage written = tool::readGreyPng(png);
    EXPECT_EQ(written.width, kCorrectedWidth);
    EXPECT_EQ(written.height, kCorrectedHeight);
    EXPECT_EQ(written.pixels, expected);
    EXPECT_EQ(tool::pngDpi(bytesOf(png)), kCorrectedDpi);
}

TEST(KycapEvents, ImageCallbackKeepsACopyAndNeverThrowsIntoThePlugin) {
    tool::EventQueue queue;
    // The plugin's callbacks are plain functions, so they find the queue through this one
    // installed pointer. It has to be taken out again before the local queue goes out of scope, or
    // a late callback would write to a dead object.
    tool::installEventQueue(&queue);
    std::vector<std::uint8_t> pixels = pattern(355 * 390);
    const std::vector<std::uint8_t> original = pixels;
    tool::onPluginImage("DPFP", 355, 390, pixels.data(), 500, 500);
    pixels.assign(pixels.size(), 0); // the plugin's next frame overwrites its buffer
    tool::onPluginImage("DPFP", 355, 390, nullptr, 500, 500);
    // A negative width with a real pointer: multiplied into a size without a check it would ask
    // for an enormous copy. The null sensor name must not reach a std::string either, and arrives
    // as an empty one.
    tool::onPluginImage(nullptr, -1, 390, pixels.data(), 500, 500);
    tool::onPluginStatus("DPFP", SensorPlugged);
    tool::installEventQueue(nullptr);
    tool::onPluginStatus("DPFP", SensorUnplugged); // nothing installed: ignored

    tool::PluginEvent e;
    // The events come out in the order of the calls. The two images that could not be copied are
    // still queued, without pixels, so the host learns that they came.
    ASSERT_TRUE(queue.pop(e, 0));
    EXPECT_EQ(e.kind, tool::PluginEvent::Kind::Image);
    EXPECT_EQ(e.sensor, "DPFP");
    EXPECT_EQ(e.pixels, original);
    ASSERT_TRUE(queue.pop(e, 0));
    // The same e is used again, so this also shows that pop replaces the pixels of the event
    // before instead of leaving them.
    EXPECT_TRUE(e.pixels.empty());
    ASSERT_TRUE(queue.pop(e, 0));
    EXPECT_TRUE(e.pixels.empty());
    EXPECT_EQ(e.sensor, "");
    ASSERT_TRUE(queue.pop(e, 0));
    EXPECT_EQ(e.kind, tool::PluginEvent::Kind::Status);
    EXPECT_EQ(e.code, SensorPlugged);
    // Four of the five calls after installing reached the queue; the fifth came with nothing
    // installed. An image without pixels is not counted as dropped.
    EXPECT_FALSE(queue.pop(e, 0));
    EXPECT_EQ(queue.dropped(), 0);
}

// Windows: a dpFpFns.dll found first on the search path that Windows cannot load fails as a
// "bad image format", which kycap tells apart from a missing library and explains: a 64-bit
// library (a copy of the simulated reader marked as x64), an empty file, a file that is no
// library at all. It runs before any test loads the simulated reader, which a load by name
// would find instead.
TEST(KycapReaderProbe, ALibraryWindowsCannotLoadFoundFirstIsNamedForWhatItIs) {
    namespace p = kycap::platform;
    // The library's name differs by platform, so it serves as the test for Windows.
    if (std::string(p::kReaderLibraryName) != "dpFpFns.dll")
        GTEST_SKIP() << "a Windows matter";
    // Windows answers a load by bare name with a module of that name already in the process,
    // without looking at PATH, so the files made below would never be tried.
    ASSERT_EQ(p::findLoadedModule(p::kReaderLibraryName), nullptr)
        << "this test must run before the simulated reader is loaded";
    std::vector<std::uint8_t> x64 =
        tool::readFile(tool::simulatorPath(tool::os::executableFolder()), 64u << 20);
    ASSERT_GT(x64.size(), 0x40u);
    // Offset 60 of the DOS header holds the position of the PE header. Its two low bytes are
    // enough for a header within the first 64 KB. The machine type follows the 4-byte signature,
    // at pe + 4 and pe + 5, which is why the check below asks for more than pe + 6 bytes.
    const std::size_t pe = x64[60] | (x64[61] << 8);
    ASSERT_LT(pe + 6, x64.size());
    x64[pe + 4] = 0x64; // IMAGE_FILE_MACHINE_AMD64, little-endian
    x64[pe + 5] = 0x86;
    const std::string text = "not a library\r\n";
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* says;
    } cases[] = {
        {"64-bit", x64,
         "is a 64-bit (x64) library: the plugin is 32-bit and needs the 32-bit dpFpFns.dll"},
        {"empty", {}, "is empty (0 bytes), not a library"},
        {"text", std::vector<std::uint8_t>(text.begin(), text.end()), "is not a Windows library"},
    };
    const std::string folder = scratch("unloadable_reader");
    // First on PATH, which the library search takes in after the program's and the system's
    // folders, neither of which holds a dpFpFns.dll here.
    // putenv may keep the text it is given, so both live as long as the process.
    const char* path = std::getenv("PATH");
    // Taken before PATH is changed, so that it holds the original value; an unset PATH is put back
    // as an empty one.
    static std::string restore = std::string("PATH=") + (path ? path : "");
    static std::string first =
        "PATH=" + fs::absolute(fs::u8path(folder)).string() + ";" + (path ? path : "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tool::writeFile(tool::joinPath(folder, "dpFpFns.dll"), c.bytes);
        putenv(&first[0]);
        const tool::ReaderProbe probe = tool::probeReaderLibrary();
        // Put back before the checks and before the next file is written, so the changed search
        // path is in force for the probe alone.
        putenv(&restore[0]);
        EXPECT_FALSE(probe.loads);
        EXPECT_NE(probe.detail.find("error 193"), std::string::npos) << probe.detail;
        // The system's text for error 193 has a %1 in it; a percent sign left over would mean that
        // the library's name was not filled in.
        EXPECT_EQ(probe.detail.find('%'), std::string::npos) << probe.detail;
        EXPECT_NE(probe.detail.find("kycap_test_unloadable_reader\\dpFpFns.dll, found first, " +
                                    std::string(c.says)),
                  std::string::npos)
            << probe.detail;
    }
}

// The commands against the real plugin: this test sits in the build's bin/ folder, where
// kycap finds the plugin, its stand-in host and the simulated reader.
class KycapWithSimulator : public testing::Test {
  protected:
    // A fatal failure here skips the test's body, but TearDown still runs, so it may find the
    // members as they were initialised. The reset comes last, once the functions are found, and
    // gives each test a simulator in its starting state whatever ran before.
    void SetUp() override {
        folder_ = tool::os::executableFolder();
        simulator_ = kycap::platform::loadLibrary(tool::simulatorPath(folder_).c_str());
        ASSERT_NE(simulator_, nullptr) << tool::simulatorPath(folder_);
        reset_ = control<dpsim_reset_t>("dpsim_reset");
        setPlugged_ = control<dpsim_setPlugged_t>("dpsim_setPlugged");
        kycap::platform::callForeign(reset_);
    }
    void TearDown() override {
        // Before the library is let go, because reset_ points into it. It also undoes what a test
        // changed, such as the unplugged reader.
        if (reset_)
            kycap::platform::callForeign(reset_);
        kycap::platform::freeLibrary(simulator_);
    }
    template <typename Fn> Fn control(const char* name) {
        const kycap::platform::Symbol symbol = kycap::platform::findSymbol(simulator_, name);
        EXPECT_NE(symbol, nullptr) << name;
        return kycap::platform::symbolAs<Fn>(symbol);
    }

    std::string folder_;
    kycap::platform::Module simulator_ = nullptr;
    // Both point into simulator_ and are of use only while it is loaded.
    dpsim_reset_t reset_ = nullptr;
    dpsim_setPlugged_t setPlugged_ = nullptr;
};

TEST_F(KycapWithSimulator, SavedImagesAreThePluginsCorrectionOfTheRawFramesBesideThem) {
    using namespace kycap::imaging;
    tool::CaptureOptions options;
    options.frames = 2;
    options.outDir = scratch("capture_raw");
    options.timeoutSeconds = 30;
    options.reader = ReaderChoice::Simulated;
    options.saveRaw = true;
    std::ostringstream out;
    ASSERT_EQ(tool::runCapture(options, folder_, out), tool::kExitOk);

    const std::string timeline = out.str();
    // Only the presence of the steps is checked here, not their order.
    for (const char* step : {"initialize", "plugged", "startCapture", "finger down", "image 1/2",
                             "finger up", "image 2/2", "stopCapture", "finalize"})
        EXPECT_NE(timeline.find(step), std::string::npos) << step << " missing from\n" << timeline;
    for (const char* n : {"001", "002"}) {
        const tool::GreyImage raw =
            tool::readGreyPng(tool::joinPath(options.outDir, std::string("raw-") + n + ".png"));
        const std::string imagePath =
            tool::joinPath(options.outDir, std::string("image-") + n + ".png");
        const tool::GreyImage image = tool::readGreyPng(imagePath);
        // Fatal, as the correction below reads a full frame through a pointer and must not be
        // given a smaller one.
        ASSERT_EQ(raw.width, kRawWidth);
        ASSERT_EQ(raw.height, kRawHeight);
        EXPECT_EQ(image.width, kCorrectedWidth);
        EXPECT_EQ(image.height, kCorrectedHeight);
        EXPECT_EQ(tool::pngDpi(bytesOf(imagePath)), kCorrectedDpi);
        // The expected image is computed from the raw frame saved beside it. This also shows that
        // the two files of a number belong to the same touch: a pair mixed up between captures
        // would not match.
        EXPECT_EQ(image.pixels, corrected(raw.pixels)) << "image " << n;
    }
    EXPECT_FALSE(fs::exists(tool::joinPath(options.outDir, "image-003.png")));
}

TEST_F(KycapWithSimulator, NoReaderWithinTheTimeOutIsAPlainTimedOutError) {
    // Unplugged before the capture starts. The capture runs in this process and meets the same
    // simulator, so it waits for a reader that never comes until its one second is over.
    kycap::platform::callForeign(setPlugged_, 0);
    tool::CaptureOptions options;
    options.frames = 1;
    const std::string folder = scratch("capture_unplugged");
    // Two levels that do not exist yet, so the clean-up has to take away both, yet stop at the
    // folder that was there before.
    options.outDir = tool::joinPath(tool::joinPath(folder, "made"), "here");
    options.timeoutSeconds = 1;
    options.reader = ReaderChoice::Simulated;
    std::ostringstream out;
    const tool::ToolError error = errorOf([&] { tool::runCapture(options, folder_, out); });
    EXPECT_EQ(error.exitCode(), tool::kExitTimedOut);
    EXPECT_NE(std::string(error.what()).find("no reader found within 1 s"), std::string::npos)
        << error.what();
    // The plugin was finalised on the way out.
    EXPECT_NE(out.str().find("finalize        Ok"), std::string::npos) << out.str();
    // Nothing was captured: the folders the capture made are gone again.
    EXPECT_TRUE(fs::is_empty(folder));
}

// A second capture into a folder goes on numbering from the images already there, so that
// none is overwritten and the new series is plain to see.
TEST_F(KycapWithSimulator, ASecondCaptureNumbersOnFromTheImagesInTheFolder) {
    tool::CaptureOptions options;
    options.frames = 2;
    options.outDir = scratch("capture_again");
    options.timeoutSeconds = 30;
    options.reader = ReaderChoice::Simulated;
    options.saveRaw = true;
    // The highest number of either kind decides: 1 from the image, 7 from the raw frame, none from
    // the notes. The new pairs get 8 and 9, although 2 to 6 are free, and both files of a pair
    // share the number.
    tool::writeFile(tool::joinPath(options.outDir, "image-001.png"), pattern(10));
    tool::writeFile(tool::joinPath(options.outDir, "raw-007.png"), pattern(10));
    tool::writeFile(tool::joinPath(options.outDir, "image-notes.png"), pattern(10));
    std::ostringstream out;
    ASSERT_EQ(tool::runCapture(options, folder_, out), tool::kExitOk);
    EXPECT_NE(out.str().find("already holds images up to number 7; the new ones are numbered "
                             "from 8"),
              std::string::npos)
        << out.str();
    EXPECT_EQ(
        listing(options.outDir),
        (std::vector<std::string>{"image-001.png", "image-008.png", "image-009.png",
                                  "image-notes.png", "raw-007.png", "raw-008.png", "raw-009.png"}));
    EXPECT_EQ(bytesOf(tool::joinPath(options.outDir, "image-001.png")), pattern(10));
}

// An --out that cannot be a folder is found before the plugin is initialised.
TEST_F(KycapWithSimulator, AnUnusableOutputFolderIsFoundBeforeTheReaderIsArmed) {
    const std::string folder = scratch("capture_blocked");
    tool::writeFile(tool::joinPath(folder, "file"), pattern(10));
    tool::CaptureOptions options;
    options.frames = 1;
    // A folder below a regular file cannot be created on any system, and this needs no change of
    // permissions, which an administrator's account would pass over.
    options.outDir = tool::joinPath(tool::joinPath(folder, "file"), "shots");
    options.reader = ReaderChoice::Simulated;
    std::ostringstream out;
    const tool::ToolError error = errorOf([&] { tool::runCapture(options, folder_, out); });
    EXPECT_NE(std::string(error.what()).find("cannot create the folder"), std::string::npos)
        << error.what();
    // The timeline has no "initialize" line, so the folder was tried before the plugin was started
    // and nobody is asked for a finger in vain.
    EXPECT_EQ(out.str().find("initialize"), std::string::npos) << out.str();
}

TEST_F(KycapWithSimulator, InfoNamesThePluginItsRegistrationAndTheReaderLibraries) {
    std::ostringstream out;
    EXPECT_EQ(tool::runInfo(ReaderChoice::Simulated, folder_, out), tool::kExitOk);
    const std::string text = out.str();
    for (const char* line : {"name:             DPFP", "export:           getCapPlugins",
                             "registration:     1 at load", "same object:      yes",
                             "simulated:        ", "capture uses:     simulated"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " missing from\n" << text;
    EXPECT_NE(text.find(tool::simulatorPath(folder_) + " can be loaded"), std::string::npos)
        << text;
    // The line break before "next" pins it to the start of a line of its own.
    EXPECT_NE(text.find("\nnext: 'kycap capture"), std::string::npos) << text;
}

// A kycap folder without its stand-in host: info says so, still looks at the readers, and
// ends with what to do.
TEST(KycapInfo, GoesOnWithoutThePluginAndEndsWithTheNextStep) {
    const std::string folder = scratch("info_bare");
    std::ostringstream out;
    // The command still ends with an error, but what it found out on the way is in out by then,
    // which is why the text is read after the exception has been caught.
    const tool::ToolError error =
        errorOf([&] { tool::runInfo(ReaderChoice::Simulated, folder, out); });
    const std::string text = out.str();
    EXPECT_NE(std::string(error.what()).find("cannot load the stand-in host library"),
              std::string::npos)
        << error.what();
    for (const char* line : {"problem:          cannot load the stand-in host library",
                             "reader library\n", "simulated:        ", "capture uses:     ",
                             "next: put back the files the kycap folder came with (kycap-host"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " missing from\n" << text;
}

} // namespace
