// OpenCV's general forms of the same work: the turn and the projective bilinear warp with the
// constant mapping, on one thread.
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_frames.h"
#include "imaging/correction.h"

namespace {

using namespace kycap;

void BM_opencv_warpPerspective(benchmark::State& state) {
    // Without this OpenCV may split the warp over several cores, and the figure would not be for
    // one thread.
    cv::setNumThreads(1);
    std::vector<std::uint8_t> bytes = bench::ridgeFrame();
    // The matrix wraps the vector's memory without copying, so the vector must outlive it.
    cv::Mat frame(imaging::kRawHeight, imaging::kRawWidth, CV_8UC1, bytes.data());
    cv::Mat turned(imaging::kRawHeight, imaging::kRawWidth, CV_8UC1);
    cv::Mat image(imaging::kCorrectedHeight, imaging::kCorrectedWidth, CV_8UC1);
    const imaging::WarpCoefficients& k = imaging::kCorrectionCoefficients;
    // Row by row, the numerators of x and y and their common divisor w, each as column factor, row
    // factor and origin.
    const float m[9] = {k.xPerColumn, k.xPerRow, k.xOrigin,
                        k.yPerColumn, k.yPerRow, k.yOrigin,
                        k.wPerColumn, k.wPerRow, imaging::kCorrectionWOrigin};
    const cv::Mat mapping(3, 3, CV_32F, const_cast<float*>(m));
    for (auto _ : state) {
        cv::rotate(frame, turned, cv::ROTATE_180);
        // The inverse flag says that the mapping already leads from output to source pixels;
        // without it OpenCV would invert the matrix first.
        cv::warpPerspective(turned, image, mapping, image.size(),
                            cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                            cv::Scalar(255));
        benchmark::DoNotOptimize(image.data);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_opencv_warpPerspective);

} // namespace
