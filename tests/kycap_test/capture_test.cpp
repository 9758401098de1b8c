// kycap capture against the real plugin and the simulated reader: the images it saves, the
// numbering it goes on with, and the folders it cannot use.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host/kycap/commands.h"

#include "tests/kycap_test/kycap_test_support.h"

namespace {

// Two frames from the simulated reader into outDir, its raw frames kept beside the images.
tool::CaptureOptions twoFramesWithRaw(const std::string& outDir) {
    tool::CaptureOptions options;
    options.frames = 2;
    options.outDir = outDir;
    options.timeoutSeconds = 30;
    options.reader = ReaderChoice::Simulated;
    options.saveRaw = true;
    return options;
}

// Paths past the system's limits: a sentence that says which limit, never the library's
// "filesystem error", and no folder left of those the capture made on the way.
TEST(KycapFiles, APathPastTheSystemsLimitsGetsASentenceAndLeavesNoFolder) {
    const std::string folder = scratch("long_paths");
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
            errorOf([&] { tool::runCapture(options, kycap::os::executableFolder(), out); });
        const std::string said = error.what();
        EXPECT_EQ(error.exitCode(), tool::kExitFailure);
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_NE(said.find("choose a shorter one"), std::string::npos) << said;
        EXPECT_EQ(said.find("filesystem error"), std::string::npos) << said;
        EXPECT_TRUE(fs::is_empty(fs::u8path(folder))) << listing(folder)[0];
    }
}

TEST_F(KycapWithSimulator, SavedImagesAreThePluginsCorrectionOfTheRawFramesBesideThem) {
    using namespace kycap::imaging;
    const tool::CaptureOptions options = twoFramesWithRaw(scratch("capture_raw"));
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
        EXPECT_EQ(tool::pngDpi(bytesOf(imagePath)), kCorrectedDpi);
        EXPECT_EQ(image.pixels, corrected(raw.pixels)) << "image " << n;
    }
    EXPECT_FALSE(fs::exists(tool::joinPath(options.outDir, "image-003.png")));
}

TEST_F(KycapWithSimulator, NoReaderWithinTheTimeOutIsAPlainTimedOutError) {
    kycap::platform::callForeign(setPlugged_, 0);
    tool::CaptureOptions options;
    options.frames = 1;
    const std::string folder = scratch("capture_unplugged");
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
    const tool::CaptureOptions options = twoFramesWithRaw(scratch("capture_again"));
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
    options.outDir = tool::joinPath(tool::joinPath(folder, "file"), "shots");
    options.reader = ReaderChoice::Simulated;
    std::ostringstream out;
    const tool::ToolError error = errorOf([&] { tool::runCapture(options, folder_, out); });
    EXPECT_NE(std::string(error.what()).find("cannot create the folder"), std::string::npos)
        << error.what();
    EXPECT_EQ(out.str().find("initialize"), std::string::npos) << out.str();
}

} // namespace
