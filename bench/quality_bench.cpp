// The tools' measure of one image: what kycap, kycap-view and the contact sheet pay per image
// on top of the plugin's correction (the target: well under a millisecond, about 0.5 ms).
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_frames.h"
#include "host/quality/sensor_area.h"
#include "host/quality/verdict.h"
#include "imaging/FrameCorrector.h"

namespace {

using namespace kycap;

// The ridge frame corrected: ridges over the whole sensor, so every block is on the finger
// and each takes the full work, as a finger covering the sensor does.
void BM_judgeImage(benchmark::State& state) {
    std::unique_ptr<imaging::FrameCorrector> corrector(new imaging::FrameCorrector);
    std::vector<std::uint8_t> frame = bench::ridgeFrame();
    std::vector<std::uint8_t> image(imaging::kCorrectedBytes);
    corrector->correct(frame.data(), image.data());
    quality::sensorArea(); // worked out once per process, before the first image
    for (auto _ : state) {
        quality::Verdict verdict = quality::judgeImage(image.data());
        benchmark::DoNotOptimize(verdict);
    }
}
BENCHMARK(BM_judgeImage);

} // namespace
