// What the measures of an image say to the person at the reader: a figure from 0 to 100 and
// hints from a fixed list. The figure is this project's own combination of the measures
// (docs/quality.md), not any standard's score.
#ifndef KYCAP_QUALITY_VERDICT_H
#define KYCAP_QUALITY_VERDICT_H

#include <cstdint>
#include <string>

#include "host/quality/measures.h"
#include "host/quality/sensor_area.h"

namespace kycap::quality {

// The thresholds of the hints (docs/quality.md lists them with the hints' words).
constexpr double kNoFingerShare = 0.10;    // foreground share below: no finger
constexpr double kTooLittleShare = 0.50;   // below: too little of the finger
constexpr double kOffCentre = 0.15;        // offset beyond, either way: off centre
constexpr double kTooDarkGrey = 80.0;      // mean grey below: too dark
constexpr double kTooDarkSaturated = 0.30; // or saturated share above
constexpr double kTooLightGrey = 215.0;    // mean grey above: too light
constexpr double kUnclearCoherence = 0.40; // coherence below: unclear ridges
constexpr double kUnclearSpread = 30.0;    // or ridge-valley spread below (grey levels)

struct Verdict {
    int quality = 0; // 0 to 100
    bool noFinger = false;
    bool tooLittle = false;
    int moveX = 0; // -1 move left, 1 move right, 0 centred across
    int moveY = 0; // -1 move up, 1 move down, 0 centred along
    bool tooDark = false;
    bool tooLight = false;
    bool unclear = false;

    bool offCentre() const { return moveX != 0 || moveY != 0; }
    bool ok() const {
        return !noFinger && !tooLittle && !offCentre() && !tooDark && !tooLight && !unclear;
    }
    // "ok", or the hints in the list's order: "off centre (move left, move up), too dark (wet
    // or pressed hard)".
    std::string hints() const;
};

Verdict judge(const Measures& measures) noexcept;

// Measures and judges a corrected image (kImageWidth x kImageHeight grey bytes).
Verdict judgeImage(const std::uint8_t* pixels);

// "quality 72; hints: ok", as the tools print it.
std::string verdictText(const Verdict& verdict);

} // namespace kycap::quality

#endif
