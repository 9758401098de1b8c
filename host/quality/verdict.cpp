/*
 * Turns the measures of a finger image into a figure and hints, and the hints into text.
 * judgeImage measures the pixels and hands the result to judge, which either stops at "no finger"
 * or goes on to fill in the whole Verdict. The figure and the hints are worked out separately from
 * the same measures, so an image can lose quality without crossing a hint's threshold.
 */
#include "host/quality/verdict.h"

#include <algorithm>
#include <cmath>

namespace kycap::quality {

namespace {

double clamp01(double v) {
    return std::min(1.0, std::max(0.0, v));
}

// Each factor is 1 for a measure at its best and falls towards 0; the figure is their product,
// so that any one of them at 0 makes the image worthless, whatever the others.
double areaFactor(const Measures& m) {
    const double covered = clamp01(m.foregroundShare / 0.6);
    const double off = std::hypot(m.offsetX, m.offsetY);
    // An offset up to 0.10 costs nothing and one of 0.50 or more gives 0; 0.30 gives 1 - 0.20 /
    // 0.40, a half.
    return covered * (1.0 - clamp01((off - 0.10) / 0.40));
}

double contrastFactor(const Measures& m) {
    // Rises ever more slowly with the spread: 0 gives 0, 40 gives about 0.63.
    return 1.0 - std::exp(-m.ridgeValleySpread / 40.0);
}

double darknessFactor(const Measures& m) {
    // Falls in a line on either side, without a jump at 80 or 210: 48 gives 32 / 64 and 230 gives
    // 20 / 40, a half each.
    const double tone = m.meanGrey < 80    ? clamp01((m.meanGrey - 16.0) / 64.0)
                        : m.meanGrey > 210 ? clamp01((250.0 - m.meanGrey) / 40.0)
                                           : 1.0;
    return tone * (1.0 - m.saturatedShare);
}

double clarityFactor(const Measures& m) {
    return clamp01((m.coherence - 0.2) / 0.6);
}

} // namespace

Verdict judge(const Measures& m) noexcept {
    Verdict v;
    if (m.foregroundShare < kNoFingerShare) {
        // The quality stays at its default 0, and no other hint is set beside this one.
        v.noFinger = true;
        return v;
    }
    const double figure =
        100.0 * areaFactor(m) * contrastFactor(m) * darknessFactor(m) * clarityFactor(m);
    v.quality = static_cast<int>(std::lround(std::min(100.0, std::max(0.0, figure))));
    v.tooLittle = m.foregroundShare < kTooLittleShare;
    // The print lies right of the centre: the finger goes left.
    v.moveX = m.offsetX > kOffCentre ? -1 : m.offsetX < -kOffCentre ? 1 : 0;
    v.moveY = m.offsetY > kOffCentre ? -1 : m.offsetY < -kOffCentre ? 1 : 0;
    v.tooDark = m.meanGrey < kTooDarkGrey || m.saturatedShare > kTooDarkSaturated;
    // A large saturated share can set tooDark even at a high mean grey; it then wins, so the two
    // never appear together.
    v.tooLight = !v.tooDark && m.meanGrey > kTooLightGrey;
    v.unclear = m.coherence < kUnclearCoherence || m.ridgeValleySpread < kUnclearSpread;
    return v;
}

Verdict judgeImage(const std::uint8_t* pixels) {
    return judge(measureImage(pixels));
}

std::string Verdict::hints() const {
    if (noFinger)
        return "no finger";
    std::string text;
    const auto add = [&](const std::string& hint) { text += (text.empty() ? "" : ", ") + hint; };
    if (tooLittle)
        add("too little of the finger");
    if (offCentre()) {
        std::string moves;
        if (moveX != 0)
            moves = moveX < 0 ? "move left" : "move right";
        if (moveY != 0)
            moves += std::string(moves.empty() ? "" : ", ") + (moveY < 0 ? "move up" : "move down");
        add("off centre (" + moves + ")");
    }
    if (tooDark)
        add("too dark (wet or pressed hard)");
    if (tooLight)
        add("too light (dry or pressed lightly)");
    if (unclear)
        add("unclear ridges");
    return text.empty() ? "ok" : text;
}

std::string verdictText(const Verdict& verdict) {
    return "quality " + std::to_string(verdict.quality) + "; hints: " + verdict.hints();
}

} // namespace kycap::quality
