// kycap quality: one line per file, in the words of capture's timeline, for the images capture
// saves and the raw frames correct takes; exit 1 when a file falls short or cannot be read.
#include <gtest/gtest.h>

#include <sstream>

#include "host/kycap/commands.h"
#include "host/quality/verdict.h"
#include "sim/generator/frame_source.h"
#include "tests/quality/images.h"

#include "tests/kycap_test/kycap_test_support.h"

namespace {

class KycapQuality : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = scratch(std::string("quality_") +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string path(const std::string& name) const { return (fs::path(folder_) / name).string(); }

    // The exit code, and the line on stderr in error_.
    int run(tool::QualityOptions options) {
        out_.str("");
        error_.clear();
        try {
            return tool::runQuality(options, out_);
        } catch (const tool::ToolError& error) {
            error_ = error.what();
            return error.exitCode();
        }
    }

    std::string folder_;
    std::ostringstream out_;
    std::string error_;
};

TEST_F(KycapQuality, MeasuresSavedImagesAndRawFramesAlikeOneLineEach) {
    // The simulator's touch as a raw frame, and the plugin's correction of it as capture saves
    // it: the same image, so the same line.
    std::vector<std::uint8_t> raw(dpsim::kSensorBytes);
    dpsim::FrameSource().render(4, 2, raw.data());
    tool::writeFile(path("frame.raw"), raw);
    tool::writeGreyPng(path("frame.png"), raw.data(), 384, 289, 0);
    const kycap::test::Image image = kycap::test::simulatedFinger(4, 2);
    tool::writeGreyPng(path("image.png"), image.data(), 355, 390, 500);
    const std::string verdict =
        kycap::quality::verdictText(kycap::quality::judgeImage(image.data()));
    ASSERT_NE(verdict.find("hints: ok"), std::string::npos) << verdict;
    tool::writeGreyPng(path("blank.png"), kycap::test::uniform(255).data(), 355, 390, 500);

    EXPECT_EQ(
        run({{path("image.png"), path("frame.raw"), path("frame.png"), path("blank.png")}, 0}),
        tool::kExitOk);
    EXPECT_EQ(out_.str(), path("image.png") + ": " + verdict + "\n" + path("frame.raw") + ": " +
                              verdict + "\n" + path("frame.png") + ": " + verdict + "\n" +
                              path("blank.png") + ": quality 0; hints: no finger\n");
    EXPECT_EQ(error_, "");

    // The blank image falls short of any figure above 0; the good one of none up to its own.
    const int figure = kycap::quality::judgeImage(image.data()).quality;
    EXPECT_EQ(run({{path("image.png")}, figure}), tool::kExitOk);
    EXPECT_EQ(run({{path("image.png"), path("blank.png")}, 1}), tool::kExitFailure);
    EXPECT_EQ(error_, "1 of 2 files below quality 1");
    EXPECT_EQ(run({{path("image.png")}, figure + 1}), tool::kExitFailure);
}

TEST_F(KycapQuality, AFileItCannotTakeIsNamedAndTheOthersStillMeasured) {
    tool::writeGreyPng(path("good.png"), kycap::test::simulatedFinger(5, 1).data(), 355, 390, 500);
    tool::writeGreyPng(path("small.png"), kycap::test::simulatedFinger(5, 1).data(), 100, 100, 0);
    EXPECT_EQ(run({{path("missing.png"), path("small.png"), path("good.png")}, 1}),
              tool::kExitFailure);
    EXPECT_EQ(error_, "2 of 3 files not measured");
    EXPECT_NE(
        out_.str().find(path("missing.png") + ": not measured: cannot read " + path("missing.png")),
        std::string::npos)
        << out_.str();
    EXPECT_NE(out_.str().find(path("small.png") + ": not measured: " + path("small.png") +
                              " is a 100 x 100 PNG"),
              std::string::npos)
        << out_.str();
    EXPECT_NE(out_.str().find(path("good.png") + ": quality "), std::string::npos) << out_.str();
}

TEST(KycapQualityCommandLine, QualityCaptureAndReplayTakeTheLeastFigure) {
    const tool::Command quality = parse({"quality", "--min-quality", "40", "a.png", "b.raw"});
    EXPECT_EQ(quality.optionsAs<tool::QualityOptions>().minQuality, 40);
    EXPECT_EQ(quality.optionsAs<tool::QualityOptions>().files,
              (std::vector<std::string>{"a.png", "b.raw"}));
    EXPECT_EQ(parse({"capture", "--min-quality=55"}).optionsAs<tool::CaptureOptions>().minQuality,
              55);
    EXPECT_EQ(parse({"replay", "x.kycaprec", "--min-quality", "100"})
                  .optionsAs<tool::ReplayOptions>()
                  .minQuality,
              100);
    EXPECT_EQ(parse({"capture"}).optionsAs<tool::CaptureOptions>().minQuality, 0);
}

} // namespace
