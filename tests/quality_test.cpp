// The quality figure and hints of images whose faults are known: the fixtures' real prints and
// the simulator's fingers, and what the tests make of them. The cases check the hints and the
// order of the figures, never exact numbers.
#include <gtest/gtest.h>

#include <functional>

#include "host/quality/sensor_area.h"
#include "host/quality/verdict.h"
#include "tests/quality/images.h"

namespace {

using kycap::quality::judgeImage;
using kycap::quality::Verdict;
using kycap::test::Image;
namespace test = kycap::test;

// A good print to spoil: the simulator's (always there) and the fixtures' real ones (when the
// shared folder is).
struct Base {
    std::string name;
    Image image;
};

std::vector<Base> basePrints() {
    std::vector<Base> bases = {{"simulated finger", test::simulatedFinger(1, 1)}};
    for (const char* name : {"print-probe.png", "print-matching.png"}) {
        Image image = test::fixturePrint(name);
        if (!image.empty())
            bases.push_back({name, std::move(image)});
    }
    return bases;
}

std::string describe(const std::string& name, const Verdict& v) {
    return name + ": quality " + std::to_string(v.quality) + ", hints " + v.hints();
}

TEST(QualityHints, ImagesWithoutAFingerSayNoFingerAndScoreZero) {
    const struct {
        const char* name;
        Image image;
    } cases[] = {
        {"white", test::uniform(255)},
        {"uniform grey", test::uniform(128)},
        {"the simulator's bare sensor", test::simulatedEmptySensor(7)},
        {"all white, margin too", Image(kycap::imaging::kCorrectedBytes, 255)},
    };
    for (const auto& c : cases) {
        const Verdict v = judgeImage(c.image.data());
        EXPECT_EQ(v.hints(), "no finger") << describe(c.name, v);
        EXPECT_EQ(v.quality, 0) << describe(c.name, v);
    }
    // Black all over is no print either, but something lies on the sensor: a wet finger.
    const Verdict black = judgeImage(test::uniform(8).data());
    EXPECT_EQ(black.hints(), "too dark (wet or pressed hard), unclear ridges")
        << describe("black", black);
    EXPECT_EQ(black.quality, 0);
}

TEST(QualityHints, EachFaultMadeOfAGoodPrintGetsItsHintAndALowerFigure) {
    const struct {
        const char* fault;
        std::function<Image(const Image&)> make;
        const char* hints;
    } cases[] = {
        {"a third of the area", [](const Image& p) { return test::keepCentre(p, 1.0 / 3); },
         "too little of the finger"},
        // The print lies to one side: the finger goes the other way.
        {"shifted left", [](const Image& p) { return test::shifted(p, -110, 0); },
         "off centre (move right)"},
        {"shifted right", [](const Image& p) { return test::shifted(p, 110, 0); },
         "off centre (move left)"},
        {"shifted up", [](const Image& p) { return test::shifted(p, 0, -120); },
         "off centre (move down)"},
        {"shifted down", [](const Image& p) { return test::shifted(p, 0, 120); },
         "off centre (move up)"},
        {"darkened", [](const Image& p) { return test::scaledTowards(p, 0, 0.3); },
         "too dark (wet or pressed hard)"},
        {"lightened", [](const Image& p) { return test::scaledTowards(p, 255, 0.3); },
         "too light (dry or pressed lightly)"},
        {"merged and dark, as wet", [](const Image& p) { return test::merged(p, 2); },
         "too dark (wet or pressed hard)"},
        {"blurred beyond its ridges", [](const Image& p) { return test::boxBlurred(p, 4); },
         "unclear ridges"},
        {"noisy", [](const Image& p) { return test::withNoise(p, 60, 3); }, "unclear ridges"},
    };
    for (const Base& base : basePrints()) {
        const Verdict good = judgeImage(base.image.data());
        EXPECT_EQ(good.hints(), "ok") << describe(base.name, good);
        for (const auto& c : cases) {
            const std::string name = base.name + " " + c.fault;
            const Verdict v = judgeImage(c.make(base.image).data());
            EXPECT_NE(v.hints().find(c.hints), std::string::npos) << describe(name, v);
            EXPECT_LT(v.quality, good.quality) << describe(name, v);
        }
    }
}

TEST(QualityHints, ShiftedAcrossAndAlongAtOnceNamesBothMoves) {
    const Image print = test::simulatedFinger(2, 2);
    const Verdict v = judgeImage(test::shifted(print, 110, 120).data());
    EXPECT_NE(v.hints().find("off centre (move left, move up)"), std::string::npos)
        << describe("shifted right and down", v);
}

TEST(QualityFigure, FallsAtEachStepOfBlurAndOfNoise) {
    for (const Base& base : basePrints()) {
        int last = judgeImage(base.image.data()).quality;
        for (int radius = 1; radius <= 4; ++radius) {
            const Verdict v = judgeImage(test::boxBlurred(base.image, radius).data());
            EXPECT_LT(v.quality, last)
                << describe(base.name + " blurred " + std::to_string(radius), v);
            last = v.quality;
        }
        last = judgeImage(base.image.data()).quality;
        for (double deviation : {15.0, 30.0, 45.0, 60.0}) {
            const Verdict v = judgeImage(test::withNoise(base.image, deviation, 5).data());
            EXPECT_LT(v.quality, last)
                << describe(base.name + " noise " + std::to_string(deviation), v);
            last = v.quality;
        }
    }
}

// The range docs/quality.md states: the simulator's fingers score as the real prints do.
TEST(QualityFigure, TheSimulatorsFingersScoreAsRealPrintsDo) {
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        const Verdict v = judgeImage(test::simulatedFinger(seed, seed * 3).data());
        EXPECT_EQ(v.hints(), "ok") << describe("simulated finger " + std::to_string(seed), v);
        EXPECT_GE(v.quality, 70) << describe("simulated finger " + std::to_string(seed), v);
        EXPECT_LE(v.quality, 95) << describe("simulated finger " + std::to_string(seed), v);
    }
    const Image probe = test::fixturePrint("print-probe.png");
    if (probe.empty())
        GTEST_SKIP() << "no fixtures at " << test::fixturesFolder();
    for (const char* name : {"print-probe.png", "print-matching.png"}) {
        const Verdict v = judgeImage(test::fixturePrint(name).data());
        EXPECT_EQ(v.hints(), "ok") << describe(name, v);
        EXPECT_GE(v.quality, 70) << describe(name, v);
    }
}

// The sensor family's real captures of skin that is not a fingertip: light, without the run of
// ridges, and worth next to nothing.
TEST(QualityFigure, RealCapturesOfSkinThatIsNoFingertipScoreLow) {
    for (const char* name : {"family-skin-a.png", "family-skin-b.png"}) {
        const Image image = test::fixtureFrame(name);
        if (image.empty())
            GTEST_SKIP() << "no fixtures at " << test::fixturesFolder();
        const Verdict v = judgeImage(image.data());
        EXPECT_NE(v.hints().find("unclear ridges"), std::string::npos) << describe(name, v);
        EXPECT_LT(v.quality, 20) << describe(name, v);
    }
}

// Only the sensor's pixels count: what lies in the white margin of a corrected image (none of
// the sensor's) changes nothing.
TEST(QualityMeasures, TheMarginOutsideTheSensorIsIgnored) {
    const kycap::quality::SensorArea& area = kycap::quality::sensorArea();
    const Image print = test::simulatedFinger(3, 1);
    Image painted = print;
    for (std::size_t i = 0; i < painted.size(); ++i)
        if (!area.covered[i])
            painted[i] = static_cast<std::uint8_t>(i % 7 == 0 ? 0 : 200); // dark specks
    const auto a = kycap::quality::measureImage(print.data());
    const auto b = kycap::quality::measureImage(painted.data());
    EXPECT_EQ(a.foregroundBlocks, b.foregroundBlocks);
    EXPECT_DOUBLE_EQ(a.meanGrey, b.meanGrey);
    EXPECT_DOUBLE_EQ(a.coherence, b.coherence);
    // The area is most of the image and lies inside it, and the corrected image is white
    // outside it.
    EXPECT_GT(area.blockCount, kycap::quality::kBlocks / 2);
    for (std::size_t i = 0; i < print.size(); ++i) {
        if (!area.covered[i] && print[i] != 255) {
            ASSERT_GE(print[i], 128) << "pixel " << i << " outside the area shows the sensor";
        }
    }
}

} // namespace
