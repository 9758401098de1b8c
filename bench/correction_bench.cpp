// The plugin's correction, its literal form, and the floor set by moving the bytes.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench_frames.h"
#include "imaging/FrameCorrector.h"
#include "imaging/WarpPlan.h"
#include "imaging/correction.h"
#include "os/machine.h"

namespace {

using namespace kycap;

// Lines before the results: every kernel by its BM_warpPlan argument, the kernels this
// processor and system run, and the one the plugin uses (KYCAP_KERNEL can lower it).
// scripts/bench reads them.
[[maybe_unused]] const bool kKernelsReported = [] {
    std::string all, runs;
    for (auto kernel : imaging::WarpPlan::kKernels) {
        all +=
            " " + std::to_string(static_cast<int>(kernel)) + "=" + imaging::WarpPlan::name(kernel);
        if (imaging::WarpPlan::supported(kernel))
            runs += std::string(" ") + imaging::WarpPlan::name(kernel);
    }
    std::fprintf(stderr, "kernel arguments:%s\n", all.c_str());
    std::fprintf(stderr, "kernels:%s; correctImage uses %s\n", runs.c_str(),
                 imaging::WarpPlan::name(imaging::WarpPlan::fastestKernel()));
    return true;
}();

// The processor's clock as it runs this process, not the nominal figure the system reports:
// a chain of dependent additions, one cycle each on every x86 processor of the last twenty
// years, timed. A core held back by power management or by other guests shows here.
double measuredGigahertz() {
    constexpr unsigned kRounds = 20000000, kAddsPerRound = 8;
    unsigned chain = 0;
    const auto start = std::chrono::steady_clock::now();
    for (unsigned n = kRounds; n != 0; --n)
        __asm__ volatile("add %1, %0\n\tadd %1, %0\n\tadd %1, %0\n\tadd %1, %0\n\t"
                         "add %1, %0\n\tadd %1, %0\n\tadd %1, %0\n\tadd %1, %0"
                         : "+r"(chain)
                         : "r"(n));
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    return double(kRounds) * kAddsPerRound / ns;
}

// Lines before the results: the processor and the measured clock. scripts/bench reads the clock.
[[maybe_unused]] const bool kClockReported = [] {
    std::fprintf(stderr, "processor: %s\n", kycap::os::processorDescription().c_str());
    std::fprintf(stderr, "clock: %.2f GHz measured (dependent additions)\n", measuredGigahertz());
    return true;
}();

// What the plugin runs per frame. The frame is turned again on every iteration, which costs
// the same as turning a fresh one.
void BM_correctImage(benchmark::State& state) {
    std::unique_ptr<imaging::FrameCorrector> corrector(new imaging::FrameCorrector);
    std::vector<std::uint8_t> frame = bench::ridgeFrame();
    std::vector<std::uint8_t> image(imaging::kCorrectedBytes);
    for (auto _ : state) {
        corrector->correct(frame.data(), image.data());
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_correctImage);

// The same at a reader's cadence: each frame after 100 ms without one, when other work has had
// time to push the plan and the buffers out of the caches. Only the correction is timed.
void BM_correctImage_afterIdle(benchmark::State& state) {
    std::unique_ptr<imaging::FrameCorrector> corrector(new imaging::FrameCorrector);
    std::vector<std::uint8_t> frame = bench::ridgeFrame();
    std::vector<std::uint8_t> image(imaging::kCorrectedBytes);
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto start = std::chrono::steady_clock::now();
        corrector->correct(frame.data(), image.data());
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_correctImage_afterIdle)->Iterations(20)->UseManualTime();

void BM_correctImage_literal(benchmark::State& state) {
    std::vector<std::uint8_t> frame = bench::ridgeFrame();
    std::vector<std::uint8_t> image(imaging::kCorrectedBytes);
    for (auto _ : state) {
        imaging::turnFrameLiteral(frame.data(), imaging::kRawWidth, imaging::kRawHeight);
        imaging::warpImage(frame.data(), imaging::kRawWidth, imaging::kRawHeight,
                           imaging::kCorrectedWidth, imaging::kCorrectedHeight,
                           imaging::kCorrectionCoefficients, imaging::kCorrectionWOrigin,
                           image.data());
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_correctImage_literal);

// The parts of BM_correctImage on their own, and each kernel of the precomputed warp.
void BM_turnFrame(benchmark::State& state) {
    std::vector<std::uint8_t> frame = bench::ridgeFrame();
    for (auto _ : state) {
        imaging::turnFrame(frame.data(), imaging::kRawWidth, imaging::kRawHeight);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_turnFrame);

// Each kernel with the plan in the caches; BM_warpPlanWorkedOut the kernels that work out their
// fractions after an idle spell, doing so here with the plan in the caches too: what the
// arithmetic costs beside the reads it saves.
void runWarpPlan(benchmark::State& state, bool planCold) {
    const auto kernel = static_cast<imaging::WarpPlan::Kernel>(state.range(0));
    if (!imaging::WarpPlan::supported(kernel)) {
        state.SkipWithError("kernel not supported by this processor");
        for (auto _ : state) {
        }
        return;
    }
    std::unique_ptr<imaging::WarpPlan> plan(new imaging::WarpPlan);
    plan->build(imaging::kRawWidth, imaging::kRawHeight, imaging::kCorrectedWidth,
                imaging::kCorrectedHeight, imaging::kCorrectionCoefficients,
                imaging::kCorrectionWOrigin);
    std::vector<std::uint8_t> frame = bench::ridgeFrame();
    imaging::turnFrame(frame.data(), imaging::kRawWidth, imaging::kRawHeight);
    std::vector<std::uint8_t> image(imaging::kCorrectedBytes);
    for (auto _ : state) {
        plan->run(frame.data(), image.data(), kernel, planCold);
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
}
void BM_warpPlan(benchmark::State& state) {
    runWarpPlan(state, false);
}
void BM_warpPlanWorkedOut(benchmark::State& state) {
    runWarpPlan(state, true);
}
// One run per kernel of the list, its WarpPlan::Kernel value as the argument.
void everyKernel(benchmark::internal::Benchmark* b) {
    for (auto kernel : imaging::WarpPlan::kKernels)
        b->Arg(static_cast<int>(kernel));
}
void kernelsThatWorkOutFractions(benchmark::internal::Benchmark* b) {
    for (auto kernel : imaging::WarpPlan::kKernels)
        if (imaging::WarpPlan::worksOutFractions(kernel))
            b->Arg(static_cast<int>(kernel));
}
BENCHMARK(BM_warpPlan)->Apply(everyKernel);
BENCHMARK(BM_warpPlanWorkedOut)->Apply(kernelsThatWorkOutFractions);

// Building the constant mapping's plan, which the corrector does once.
void BM_buildPlan(benchmark::State& state) {
    std::unique_ptr<imaging::WarpPlan> plan(new imaging::WarpPlan);
    for (auto _ : state) {
        plan->build(imaging::kRawWidth, imaging::kRawHeight, imaging::kCorrectedWidth,
                    imaging::kCorrectedHeight, imaging::kCorrectionCoefficients,
                    imaging::kCorrectionWOrigin);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_buildPlan);

// Copying the bytes one frame must read and write: the raw frame read and written back
// (the turn) and the corrected image written.
void BM_memoryFloor(benchmark::State& state) {
    std::vector<std::uint8_t> frame = bench::ridgeFrame();
    std::vector<std::uint8_t> turned(imaging::kRawBytes);
    std::vector<std::uint8_t> image(imaging::kCorrectedBytes), scratch(imaging::kCorrectedBytes, 1);
    for (auto _ : state) {
        std::memcpy(turned.data(), frame.data(), turned.size());
        std::memcpy(image.data(), scratch.data(), image.size());
        benchmark::DoNotOptimize(turned.data());
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_memoryFloor);

} // namespace
