// Writing a corrected image as PNG: the tools' writer (zlib, level 1, the Sub filter) beside
// the writer they used before (stb_image_write at its default level), on the same images in
// one run, on corrected images: /0 a simulated finger, as `kycap capture` writes with the
// simulated reader; /1 a real capture from the shared fixtures (skipped when they are absent);
// /2 the correction benchmark's frame, whose noise in every pixel is the hardest to compress.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_frames.h"
#include "host/common/files.h"
#include "host/common/png.h"
#include "imaging/FrameCorrector.h"
#include "imaging/correction.h"
#include "kycap_stb_write.h"
#include "os/machine.h"
#include "sim/generator/frame_source.h"

namespace {

using namespace kycap;

// The images, corrected as the plugin delivers them; empty where there is no source.
std::vector<std::uint8_t> corrected(std::vector<std::uint8_t> frame) {
    if (frame.size() < imaging::kRawBytes)
        return {};
    std::vector<std::uint8_t> raw(frame.end() - imaging::kRawBytes, frame.end());
    std::vector<std::uint8_t> image(imaging::kCorrectedBytes);
    std::unique_ptr<imaging::FrameCorrector> corrector(new imaging::FrameCorrector);
    corrector->correct(raw.data(), image.data());
    return image;
}

std::vector<std::uint8_t> fixtureFrame() {
    try {
        return tool::readGreyPng(KYCAP_FIXTURES_DIR "/family-skin-a.png").pixels;
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<std::uint8_t> simulatedFrame() {
    std::vector<std::uint8_t> raw(imaging::kRawBytes);
    dpsim::FrameSource().render(1, 0, raw.data());
    return raw;
}

const std::vector<std::uint8_t> kImages[] = {corrected(simulatedFrame()), corrected(fixtureFrame()),
                                             corrected(bench::ridgeFrame())};
const char* const kImageNames[] = {"simulated finger", "family-skin-a.png", "benchmark frame"};
constexpr int kImageCount = 3;

void appendTo(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    out->insert(out->end(), static_cast<std::uint8_t*>(data),
                static_cast<std::uint8_t*>(data) + size);
}

std::vector<std::uint8_t> stbPng(const std::vector<std::uint8_t>& image) {
    std::vector<std::uint8_t> png;
    stbi_write_png_to_func(appendTo, &png, imaging::kCorrectedWidth, imaging::kCorrectedHeight, 1,
                           image.data(), imaging::kCorrectedWidth);
    return png;
}

std::vector<std::uint8_t> toolPng(const std::vector<std::uint8_t>& image) {
    return tool::encodeGreyPng(image.data(), imaging::kCorrectedWidth, imaging::kCorrectedHeight,
                               imaging::kCorrectedDpi);
}

// Lines before the results: the processor, and each writer's file size against the raw image.
[[maybe_unused]] const bool kSizesReported = [] {
    std::fprintf(stderr, "processor: %s\n", os::processorDescription().c_str());
    for (int i = 0; i < kImageCount; ++i) {
        if (kImages[i].empty()) {
            std::fprintf(stderr, "png /%d %s: absent\n", i, kImageNames[i]);
            continue;
        }
        const double raw = static_cast<double>(kImages[i].size());
        std::fprintf(stderr, "png /%d %s: %zu bytes raw; stb %.1f %%, zlib %.1f %%\n", i,
                     kImageNames[i], kImages[i].size(), 100.0 * stbPng(kImages[i]).size() / raw,
                     100.0 * toolPng(kImages[i]).size() / raw);
    }
    return true;
}();

void measure(benchmark::State& state,
             std::vector<std::uint8_t> (*write)(const std::vector<std::uint8_t>&)) {
    const std::vector<std::uint8_t>& image = kImages[state.range(0)];
    if (image.empty()) {
        state.SkipWithError("the shared fixtures are absent");
        for (auto _ : state) {
        }
        return;
    }
    for (auto _ : state) {
        std::vector<std::uint8_t> png = write(image);
        benchmark::DoNotOptimize(png.data());
    }
}

void BM_pngWrite(benchmark::State& state) {
    measure(state, toolPng);
}
BENCHMARK(BM_pngWrite)->Arg(0)->Arg(1)->Arg(2);

void BM_pngWrite_stb(benchmark::State& state) {
    measure(state, stbPng);
}
BENCHMARK(BM_pngWrite_stb)->Arg(0)->Arg(1)->Arg(2);

} // namespace
