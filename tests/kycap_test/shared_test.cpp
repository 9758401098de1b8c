// What kycap's commands share: the command line, PNG files, files written whole and numbered,
// the timeline, system messages and the plugin's events.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/common/events.h"
#include "host/common/timeline.h"
#include "host/kycap/commands.h"
#include "host/kycap/image_files.h"
#include "os/text.h"

#include "tests/kycap_test/kycap_test_support.h"

namespace {

// Values are given both ways on purpose, after a space (--frames 12) and after an equals sign
// (--out=shots), mixed with flags that take none. A change to how one form is split must keep the
// other working.
TEST(KycapCommandLine, AcceptsEachCommandAndItsOptions) {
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

    // The second argument is the reader to use when --reader is absent. Calling parseCommandLine
    // directly lets the test choose it, so Simulated below comes from that argument and not from
    // the command line.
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
    // The flag is tried before and after the two file names. Either way it must not count as a
    // file name, or dump.bin would no longer land in rawPath and frame.png in pngPath.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"correct", "--frame-at-end", "dump.bin", "frame.png"},
          std::vector<std::string>{"correct", "dump.bin", "frame.png", "--frame-at-end"}}) {
        const Command atEndCommand = parse(args);
        const auto& atEnd = atEndCommand.optionsAs<tool::CorrectOptions>();
        EXPECT_EQ(atEnd.rawPath, "dump.bin");
        EXPECT_EQ(atEnd.pngPath, "frame.png");
        EXPECT_TRUE(atEnd.frameAtEnd);
        // The two flags of correct are separate: --frame-at-end must not switch on takeAsRaw as a
        // side effect.
        EXPECT_FALSE(atEnd.takeAsRaw);
    }
    EXPECT_TRUE(
        parse({"correct", "--raw", "f.raw", "f.png"}).optionsAs<tool::CorrectOptions>().takeAsRaw);
    EXPECT_EQ(parse({"--help"}).name, "help");
    EXPECT_EQ(parse({"version"}).name, "version");
}

// Each row pairs a command line with a fragment that must appear somewhere in the error, so the
// wording around it can change freely. The number rows fix how strict parsing is: a leading space,
// a plus sign, trailing text, '-0' and hexadecimal are refused, where a plain strtol or stoi would
// take at least the start of them.
TEST(KycapCommandLine, RejectsWhatItCannotUseWithOneLineUsageError) {
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command 'frobnicate' (see 'kycap help')"},
        {{"replya", "x"}, "unknown command 'replya'; did you mean 'replay'? (see 'kycap help')"},
        {{"capture", "--frames", "0"}, "--frames wants a whole number from 1"},
        {{"info", "--reader", "usb"}, "not 'usb' (see 'kycap help info')"},
        {{"capture", "--frames", "3x"}, "not '3x'"},
        {{"capture", "--frames", " 2"}, "not ' 2'"},
        {{"capture", "--frames", "+2"}, "not '+2'"},
        {{"capture", "--frames", "2 "}, "not '2 '"},
        {{"capture", "--frames", "-0"}, "not '-0'"},
        {{"capture", "--timeout", "0x10"}, "not '0x10'"},
        {{"capture", "--frames"}, "--frames needs a value"},
        {{"capture", "--timeout", "-1"}, "--timeout wants"},
        {{"capture", "--reader", "usb"}, "--reader wants 'sim' or 'system'"},
        {{"capture", "--fast"}, "unknown option '--fast' for capture (see 'kycap help capture')"},
        {{"capture", "--save_raw"},
         "unknown option '--save_raw' for capture; did you mean '--save-raw'? (see 'kycap help "
         "capture')"},
        {{"record", "--no-image"}, "did you mean '--no-images'? (see 'kycap help record')"},
        {{"capture", "extra"}, "unexpected argument 'extra'"},
        {{"capture", "--quiet=yes"}, "--quiet takes no value"},
        {{"capture", "--save-raw", "--reader", "system"}, "--save-raw works with the simulated"},
        {{"capture", "--out="}, "--out needs a folder"},
        {{"info", "--frames", "2"}, "unknown option '--frames' for info"},
        {{"correct", "only-one.raw"}, "correct wants two arguments"},
        {{"correct", "a.raw", "b.png", "c"}, "correct wants two arguments"},
        {{"correct", "--raw=yes", "a.raw", "b.png"}, "--raw takes no value"},
        {{"correct", "-", "b.png"}, "correct wants file names, not '-'"},
        {{"correct", "--frame-at-end=yes", "a.raw", "b.png"}, "--frame-at-end takes no value"},
        {{"correct", "--frame-at-end", "a.raw"}, "correct wants two arguments"},
        {{"help", "me"}, "no help for 'me'"},
        {{"help", "corect"}, "did you mean 'correct'? (see 'kycap help')"},
        {{"help", "capture", "now"}, "unexpected argument 'now' for help"},
        {{"version", "2"}, "unexpected argument '2' for version"},
        {{"replay", "r.kycaprec", "--list", "--out", "shots"}, "leave out --out"},
    };
    // The first row has no arguments at all, so this loop must not print c.args[0] on failure as
    // the help test does; reading it there would be undefined.
    for (const auto& c : cases) {
        const tool::ToolError error = errorOf([&] { parse(c.args); });
        EXPECT_EQ(error.exitCode(), tool::kExitUsage);
        EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
    }
}

// A request for help wins over mistakes elsewhere on the line: '--frames bad' alone is a usage
// error, but with --help after it the result is help for capture. An empty topic stands for the
// general help.
TEST(KycapCommandLine, HelpForOneCommandEitherWayRound) {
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
    // rfind with position 0 can only match at the very start, so a result of 0 means "begins
    // with". The help for a command has to open with its usage line, while the find checks accept
    // their text anywhere.
    EXPECT_EQ(tool::usageText("capture").rfind("usage: kycap capture [--frames N]", 0), 0u);
    EXPECT_NE(tool::usageText("capture").find("Numbering goes on"), std::string::npos);
    EXPECT_EQ(tool::usageText("correct").rfind(
                  "usage: kycap correct [--frame-at-end] [--raw] RAW OUT.png", 0),
              0u);
    EXPECT_NE(tool::usageText().find("kycap help COMMAND"), std::string::npos);
}

// PNG stores resolution in pixels per metre, so dpi does not survive unless it is rounded on the
// way back: 500 dpi is about 19685.04 per metre, stored as 19685, which is 499.999 dpi. A dpi of 0
// must read back as 0. The small and odd sizes catch mistakes in row lengths that the usual sizes
// could hide.
TEST(KycapPng, RoundTripsGreyPixelsAndRecordsTheResolution) {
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
        EXPECT_EQ(tool::pngDpi(bytes), c.dpi) << c.width << " x " << c.height;
        // The signature takes 8 bytes, the header chunk's length and type 8 more, and width and
        // height 4 each, which puts the bit depth at offset 24 and the colour type at 25. The
        // assertion stops the test before those two are read from a shorter file.
        ASSERT_GE(bytes.size(), 26u);
        EXPECT_EQ(bytes[24], 8) << "bit depth";
        EXPECT_EQ(bytes[25], 0) << "colour type grey";
        const tool::GreyImage back = tool::readGreyPng(path);
        EXPECT_EQ(back.width, c.width);
        EXPECT_EQ(back.height, c.height);
        EXPECT_EQ(back.pixels, pixels);
    }
}

// size; a writer that stored them, or filtered them badly, would not.
TEST(KycapPng, WritesCorrectedRealCapturesInUnderSixtyPercentOfTheirPixels) {
    using namespace kycap::imaging;
    const std::string fixtures = KYCAP_FIXTURES_DIR;
    // Without the fixtures folder the test reports itself as skipped instead of failing, so a run
    // on such a machine says nothing about compression.
    if (!fs::is_directory(fs::u8path(fixtures)))
        GTEST_SKIP() << "no fixtures at " << fixtures;
    for (const char* name : {"family-skin-a.png", "family-skin-b.png"}) {
        SCOPED_TRACE(name);
        const tool::GreyImage capture = tool::readGreyPng(tool::joinPath(fixtures, name));
        // Only the last kRawBytes pixels of the fixture are the raw frame; whatever comes before
        // them is left out. A fixture must therefore hold at least that many pixels, or the start
        // iterator would lie before the beginning.
        const std::vector<std::uint8_t> image = corrected(
            std::vector<std::uint8_t>(capture.pixels.end() - kRawBytes, capture.pixels.end()));
        const std::vector<std::uint8_t> png =
            tool::encodeGreyPng(image.data(), kCorrectedWidth, kCorrectedHeight, kCorrectedDpi);
        // Multiplying before dividing matters, since 6 / 10 is 0 in integers. For 355 x 390 the
        // image is 138450 bytes, so the limit is 83070, and it covers the whole file, headers
        // included.
        EXPECT_LE(png.size(), image.size() * 6 / 10);
        tool::GreyImage back;
        ASSERT_TRUE(tool::decodeGreyPng(png, back));
        EXPECT_EQ(back.pixels, image);
    }
}

// A write that fails leaves the file that was there as it was, and nothing else behind.
TEST(KycapFiles, AFailedWriteKeepsTheOldFileAndLeavesNoPart) {
    const std::string folder = scratch("files_atomic");
    const std::string path = tool::joinPath(folder, "image.png");
    tool::writeFile(path, pattern(1000));
    tool::writeFile(path, pattern(50)); // replaced, not truncated into
    EXPECT_EQ(tool::readFile(path, 1u << 20), pattern(50));
    // A folder in the way of the rename: the write fails after the data went to disk.
    const std::string blocked = tool::joinPath(folder, "blocked");
    // The inner folder keeps blocked from being empty, so a plain remove cannot clear it out of
    // the way and let the write succeed.
    fs::create_directories(fs::u8path(tool::joinPath(blocked, "inside")));
    const tool::ToolError error = errorOf([&] { tool::writeFile(blocked, pattern(100)); });
    EXPECT_NE(std::string(error.what()).find("cannot write " + blocked), std::string::npos);
    // The listing is compared whole, so a temporary file left by the failed write would show up as
    // a third name.
    EXPECT_EQ(listing(folder), (std::vector<std::string>{"blocked", "image.png"}));
}

// A new file never replaces one that is there, and leaves nothing else behind either way.
TEST(KycapFiles, ANewFileNeverReplacesOneThatIsThere) {
    const std::string folder = scratch("files_new");
    const std::string path = tool::joinPath(folder, "image-001.png");
    // A taken name is an ordinary answer, false, which lets a caller try the next number. A folder
    // that does not exist is a different matter and throws, as checked further down; returning
    // false there would send such a caller looking for free numbers without end.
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
    // The search starts at 3. image-003.png takes that number, and raw-004.png takes 4 although
    // image-004.png is free, because a pair must share one number. The result is 5 with 2 skipped.
    const tool::SavedImage first = tool::saveNumberedImage(folder, 3, 5, image, &raw);
    EXPECT_EQ(first.number, 5);
    EXPECT_EQ(first.skipped, 2);
    EXPECT_EQ(first.rawPath, tool::joinPath(folder, "raw-005.png"));
    // With no raw frame passed, only the image is written, hence no raw-006.png in the listing.
    // Number 6 is also past the planned last number, 5, and is still accepted.
    const tool::SavedImage next = tool::saveNumberedImage(folder, 6, 5, image, nullptr);
    EXPECT_EQ(next.number, 6);
    EXPECT_EQ(next.skipped, 0);
    EXPECT_EQ(listing(folder),
              (std::vector<std::string>{"image-003.png", "image-005.png", "image-006.png",
                                        "raw-004.png", "raw-005.png"}));
    EXPECT_EQ(tool::readFile(tool::joinPath(folder, "image-003.png"), 1u << 20), pattern(10));
    // Past the last planned number the names grow a digit rather than lose one.
    EXPECT_EQ(tool::numberedFile("image-", 1000, 999), "image-1000.png");
    // The last planned number sets the width: 1000 has four digits, so 7 becomes 0007. A last
    // number of 5 gave 005 above, so names have three digits at the least.
    EXPECT_EQ(tool::numberedFile("image-", 7, 1000), "image-0007.png");
    // Leading zeros are padding, so 0012 is twelve and not octal ten. A name without a number
    // gives 0.
    EXPECT_EQ(tool::fileNumber("raw-0012.png"), 12);
    EXPECT_EQ(tool::fileNumber("image-notes.png"), 0);
}

// Lines are printed in the order events are handled; an earlier tick among them (an image
// queued while stopCapture ran) takes the time of the line before, and the wrap of the tick
// count is no step back.
TEST(KycapTimeline, TimesNeverGoBackwards) {
    std::ostringstream out;
    // The start lies 296 ticks before the 32-bit count wraps. The first line's tick is 1204 after
    // wrapping, and unsigned subtraction of the start still gives 1500, printed as 1.500 s.
    tool::Timeline timeline(out, 4294967000u, false);
    timeline.line(4294967000u + 1500u, "stopCapture", "Ok");
    timeline.line(4294967000u + 1200u, "image", "355 x 390, 500 dpi");
    timeline.line(4294967000u + 2000u, "finalize", "Ok");
    // Ten ticks before the start, plain unsigned subtraction would give 4294967286 ms, nearly 50
    // days. The line must take the 2.000 s of the one before it instead.
    timeline.line(4294967000u - 10u, "late", "from before the start");
    EXPECT_EQ(out.str(), "       1.500 s  stopCapture     Ok\n"
                         "       1.500 s  image           355 x 390, 500 dpi\n"
                         "       2.000 s  finalize        Ok\n"
                         "       2.000 s  late            from before the start\n");
}

// With an empty subject, "for %1" and "to %2" vanish whole, but "file %1" loses only the
// placeholder, so not every word in front may go. A percent sign without a digit after it, as in
// "100% done", is left alone.
TEST(KycapSystemText, PlaceholdersAreFilledOrDroppedWithTheirWord) {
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
        EXPECT_EQ(kycap::os::fillInserts(c.message, c.subject), c.becomes) << c.message;
}

TEST(KycapEvents, ImageCallbackKeepsACopyAndNeverThrowsIntoThePlugin) {
    tool::EventQueue queue;
    // The callbacks carry no context argument, so they find the queue through this installed
    // pointer. It has to be taken out again before the local queue is destroyed, or a later
    // callback would write to a dead object.
    tool::installEventQueue(&queue);
    std::vector<std::uint8_t> pixels = pattern(355 * 390);
    const std::vector<std::uint8_t> original = pixels;
    tool::onPluginImage("DPFP", 355, 390, pixels.data(), 500, 500);
    pixels.assign(pixels.size(), 0); // the plugin's next frame overwrites its buffer
    // Missing pixels or a negative width must still queue an event, with no pixels in it, and a
    // null sensor name must become an empty string; building a std::string from null is undefined.
    tool::onPluginImage("DPFP", 355, 390, nullptr, 500, 500);
    tool::onPluginImage(nullptr, -1, 390, pixels.data(), 500, 500);
    tool::onPluginStatus("DPFP", SensorPlugged);
    tool::installEventQueue(nullptr);
    tool::onPluginStatus("DPFP", SensorUnplugged); // nothing installed: ignored

    tool::PluginEvent e;
    ASSERT_TRUE(queue.pop(e, 0));
    EXPECT_EQ(e.kind, tool::PluginEvent::Kind::Image);
    EXPECT_EQ(e.sensor, "DPFP");
    EXPECT_EQ(e.pixels, original);
    // The same event object is reused, so an empty pixels here also shows that pop replaces the
    // first image's data and does not leave it behind.
    ASSERT_TRUE(queue.pop(e, 0));
    EXPECT_TRUE(e.pixels.empty());
    ASSERT_TRUE(queue.pop(e, 0));
    EXPECT_TRUE(e.pixels.empty());
    EXPECT_EQ(e.sensor, "");
    ASSERT_TRUE(queue.pop(e, 0));
    EXPECT_EQ(e.kind, tool::PluginEvent::Kind::Status);
    EXPECT_EQ(e.code, SensorPlugged);
    // Four calls were made while the queue was installed and four events came out, in call order.
    // The SensorUnplugged sent after removal must not be a fifth.
    EXPECT_FALSE(queue.pop(e, 0));
    EXPECT_EQ(queue.dropped(), 0);
}

} // namespace
