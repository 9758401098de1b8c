// kycap, the command-line host: its command line, its PNG files, and its commands run
// in-process against the built plugin and the simulated reader beside this test.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>

#include "host/kycap_cli.h"
#include "host/kycap_commands.h"
#include "host/kycap_error.h"
#include "host/kycap_events.h"
#include "host/kycap_files.h"
#include "host/kycap_os.h"
#include "host/kycap_png.h"
#include "host/kycap_reader.h"
#include "imaging/FrameCorrector.h"
#include "imaging/correction.h"
#include "platform/platform.h"
#include "sim/dpsim.h"

namespace fs = std::filesystem;
namespace tool = kycap::tool;
using tool::Command;
using tool::ReaderChoice;

namespace {

// A fresh folder under the test's working directory.
std::string scratch(const std::string& name) {
    const fs::path path = fs::current_path() / ("kycap_test_" + name);
    fs::remove_all(path);
    fs::create_directories(path);
    return path.string();
}

std::vector<std::uint8_t> pattern(std::size_t bytes) {
    std::vector<std::uint8_t> v(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        v[i] = static_cast<std::uint8_t>((i * 37) ^ (i >> 7));
    return v;
}

Command parse(const std::vector<std::string>& args) {
    return tool::parseCommandLine(args, ReaderChoice::System);
}

// The plugin's correction of a raw frame (which it leaves turned).
std::vector<std::uint8_t> corrected(std::vector<std::uint8_t> frame) {
    using namespace kycap::imaging;
    std::vector<std::uint8_t> image(static_cast<std::size_t>(kCorrectedBytes));
    const auto corrector = std::make_unique<FrameCorrector>(); // may outgrow a stack
    corrector->correct(frame.data(), image.data());
    return image;
}

// Runs f and answers the ToolError it throws (failing the test when it throws none).
template <typename F> tool::ToolError errorOf(F f) {
    try {
        f();
    } catch (const tool::ToolError& error) {
        return error;
    }
    ADD_FAILURE() << "no ToolError thrown";
    return tool::ToolError(tool::kExitOk, "");
}

TEST(KycapCommandLine, AcceptsEachCommandAndItsOptions) {
    const Command capture = parse({"capture", "--frames", "12", "--out=shots", "--timeout", "3",
                                   "--reader", "sim", "--save-raw", "--quiet"});
    EXPECT_EQ(capture.kind, Command::Kind::Capture);
    EXPECT_EQ(capture.capture.frames, 12);
    EXPECT_EQ(capture.capture.outDir, "shots");
    EXPECT_EQ(capture.capture.timeoutSeconds, 3);
    EXPECT_EQ(capture.capture.reader, ReaderChoice::Simulated);
    EXPECT_TRUE(capture.capture.saveRaw);
    EXPECT_TRUE(capture.capture.quiet);

    const Command defaults = tool::parseCommandLine({"capture"}, ReaderChoice::Simulated);
    EXPECT_EQ(defaults.capture.frames, 5);
    EXPECT_EQ(defaults.capture.outDir, "out");
    EXPECT_EQ(defaults.capture.reader, ReaderChoice::Simulated);
    EXPECT_FALSE(defaults.capture.saveRaw);

    EXPECT_EQ(parse({"info", "--reader", "system"}).capture.reader, ReaderChoice::System);
    const Command correct = parse({"correct", "frame.raw", "frame.png"});
    EXPECT_EQ(correct.kind, Command::Kind::Correct);
    EXPECT_EQ(correct.rawPath, "frame.raw");
    EXPECT_EQ(correct.pngPath, "frame.png");
    EXPECT_EQ(parse({"--help"}).kind, Command::Kind::Help);
    EXPECT_EQ(parse({"version"}).kind, Command::Kind::Version);
}

TEST(KycapCommandLine, RejectsWhatItCannotUseWithOneLineUsageError) {
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"capture", "--frames", "0"}, "--frames wants a whole number from 1"},
        {{"capture", "--frames", "3x"}, "not '3x'"},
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
        {{"correct", "--raw", "b.png"}, "correct wants file names"},
        {{"help", "me"}, "unexpected argument 'me'"},
    };
    for (const auto& c : cases) {
        const tool::ToolError error = errorOf([&] { parse(c.args); });
        EXPECT_EQ(error.exitCode(), tool::kExitUsage);
        EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
    }
}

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
        const std::vector<std::uint8_t> bytes = tool::readFile(path);
        EXPECT_EQ(tool::pngDpi(bytes), c.dpi) << c.width << " x " << c.height;
        ASSERT_GE(bytes.size(), 26u);
        EXPECT_EQ(bytes[24], 8) << "bit depth";
        EXPECT_EQ(bytes[25], 0) << "colour type grey";
        const tool::GreyImage back = tool::readGreyPng(path);
        EXPECT_EQ(back.width, c.width);
        EXPECT_EQ(back.height, c.height);
        EXPECT_EQ(back.pixels, pixels);
    }
}

TEST(KycapCorrect, RefusesAnyFileThatIsNotExactlyOneRawFrame) {
    const std::string folder = scratch("correct_sizes");
    for (std::size_t size :
         {std::size_t{0}, std::size_t{110975}, std::size_t{110977}, std::size_t{138450}}) {
        const std::string raw = tool::joinPath(folder, "frame.raw");
        tool::writeFile(raw, pattern(size));
        std::ostringstream out;
        const tool::ToolError error =
            errorOf([&] { tool::runCorrect(raw, tool::joinPath(folder, "f.png"), out); });
        EXPECT_EQ(error.exitCode(), tool::kExitFailure);
        EXPECT_NE(std::string(error.what()).find("holds " + std::to_string(size) + " bytes"),
                  std::string::npos)
            << error.what();
        EXPECT_NE(std::string(error.what()).find("110976 bytes exactly"), std::string::npos);
        EXPECT_FALSE(fs::exists(tool::joinPath(folder, "f.png")));
    }
    const tool::ToolError missing = errorOf([&] {
        std::ostringstream out;
        tool::runCorrect(tool::joinPath(folder, "none.raw"), tool::joinPath(folder, "f.png"), out);
    });
    EXPECT_NE(std::string(missing.what()).find("cannot read"), std::string::npos);
}

TEST(KycapCorrect, WritesThePluginsCorrectionOfTheFrameAt500Dpi) {
    using namespace kycap::imaging;
    const std::string folder = scratch("correct_frame");
    std::vector<std::uint8_t> frame = pattern(static_cast<std::size_t>(kRawBytes));
    const std::string raw = tool::joinPath(folder, "frame.raw");
    const std::string png = tool::joinPath(folder, "frame.png");
    tool::writeFile(raw, frame);
    std::ostringstream out;
    EXPECT_EQ(tool::runCorrect(raw, png, out), tool::kExitOk);

    const std::vector<std::uint8_t> expected = corrected(frame);
    const tool::GreyImage written = tool::readGreyPng(png);
    EXPECT_EQ(written.width, kCorrectedWidth);
    EXPECT_EQ(written.height, kCorrectedHeight);
    EXPECT_EQ(written.pixels, expected);
    EXPECT_EQ(tool::pngDpi(tool::readFile(png)), kCorrectedDpi);
}

TEST(KycapEvents, ImageCallbackKeepsACopyAndNeverThrowsIntoThePlugin) {
    tool::EventQueue queue;
    tool::installEventQueue(&queue);
    std::vector<std::uint8_t> pixels = pattern(355 * 390);
    const std::vector<std::uint8_t> original = pixels;
    tool::onPluginImage("DPFP", 355, 390, pixels.data(), 500, 500);
    pixels.assign(pixels.size(), 0); // the plugin's next frame overwrites its buffer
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
    ASSERT_TRUE(queue.pop(e, 0));
    EXPECT_TRUE(e.pixels.empty());
    ASSERT_TRUE(queue.pop(e, 0));
    EXPECT_TRUE(e.pixels.empty());
    EXPECT_EQ(e.sensor, "");
    ASSERT_TRUE(queue.pop(e, 0));
    EXPECT_EQ(e.kind, tool::PluginEvent::Kind::Status);
    EXPECT_EQ(e.code, SensorPlugged);
    EXPECT_FALSE(queue.pop(e, 0));
    EXPECT_EQ(queue.dropped(), 0);
}

// The commands against the real plugin: this test sits in the build's bin/ folder, where
// kycap finds the plugin, its stand-in host and the simulated reader.
class KycapWithSimulator : public testing::Test {
  protected:
    void SetUp() override {
        folder_ = tool::os::executableFolder();
        simulator_ = kycap::platform::loadLibrary(tool::simulatorPath(folder_).c_str());
        ASSERT_NE(simulator_, nullptr) << tool::simulatorPath(folder_);
        reset_ = control<dpsim_reset_t>("dpsim_reset");
        setPlugged_ = control<dpsim_setPlugged_t>("dpsim_setPlugged");
        kycap::platform::callForeign(reset_);
    }
    void TearDown() override {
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
    for (const char* step : {"initialize", "plugged", "startCapture", "finger down", "image 1/2",
                             "finger up", "image 2/2", "stopCapture", "finalize"})
        EXPECT_NE(timeline.find(step), std::string::npos) << step << " missing from\n" << timeline;
    for (const char* n : {"001", "002"}) {
        const tool::GreyImage raw =
            tool::readGreyPng(tool::joinPath(options.outDir, std::string("raw-") + n + ".png"));
        const std::string imagePath =
            tool::joinPath(options.outDir, std::string("image-") + n + ".png");
        const tool::GreyImage image = tool::readGreyPng(imagePath);
        ASSERT_EQ(raw.width, kRawWidth);
        ASSERT_EQ(raw.height, kRawHeight);
        EXPECT_EQ(image.width, kCorrectedWidth);
        EXPECT_EQ(image.height, kCorrectedHeight);
        EXPECT_EQ(tool::pngDpi(tool::readFile(imagePath)), kCorrectedDpi);
        EXPECT_EQ(image.pixels, corrected(raw.pixels)) << "image " << n;
    }
    EXPECT_FALSE(fs::exists(tool::joinPath(options.outDir, "image-003.png")));
}

TEST_F(KycapWithSimulator, NoReaderWithinTheTimeOutIsAPlainTimedOutError) {
    kycap::platform::callForeign(setPlugged_, 0);
    tool::CaptureOptions options;
    options.frames = 1;
    options.outDir = scratch("capture_unplugged");
    options.timeoutSeconds = 1;
    options.reader = ReaderChoice::Simulated;
    std::ostringstream out;
    const tool::ToolError error = errorOf([&] { tool::runCapture(options, folder_, out); });
    EXPECT_EQ(error.exitCode(), tool::kExitTimedOut);
    EXPECT_NE(std::string(error.what()).find("no reader found within 1 s"), std::string::npos)
        << error.what();
    // The plugin was finalised on the way out.
    EXPECT_NE(out.str().find("finalize        Ok"), std::string::npos) << out.str();
    EXPECT_TRUE(fs::is_empty(options.outDir));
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
}

} // namespace
