// OpenCV's general forms of the same work, on one thread: the turn and the projective bilinear
// warp with the constant mapping, and OpenCV's fastest way to apply a mapping that never changes,
// a remap through fixed-point maps made once.
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_frames.h"
#include "imaging/correction.h"

namespace {

using namespace kycap;

// The constant mapping as OpenCV's 3 x 3 matrix from an output pixel to a source position.
cv::Matx33f correctionMatrix() {
    const imaging::WarpCoefficients& k = imaging::kCorrectionCoefficients;
    return {k.xPerColumn, k.xPerRow, k.xOrigin,
            k.yPerColumn, k.yPerRow, k.yOrigin,
            k.wPerColumn, k.wPerRow, imaging::kCorrectionWOrigin};
}

void BM_opencv_warpPerspective(benchmark::State& state) {
    cv::setNumThreads(1);
    std::vector<std::uint8_t> bytes = bench::ridgeFrame();
    cv::Mat frame(imaging::kRawHeight, imaging::kRawWidth, CV_8UC1, bytes.data());
    cv::Mat turned(imaging::kRawHeight, imaging::kRawWidth, CV_8UC1);
    cv::Mat image(imaging::kCorrectedHeight, imaging::kCorrectedWidth, CV_8UC1);
    const cv::Mat mapping(correctionMatrix());
    for (auto _ : state) {
        cv::rotate(frame, turned, cv::ROTATE_180);
        cv::warpPerspective(turned, image, mapping, image.size(),
                            cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                            cv::Scalar(255));
        benchmark::DoNotOptimize(image.data);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_opencv_warpPerspective);

// The maps hold, per output pixel, the position in the raw frame as it arrives: the turn takes
// (x, y) in the turned frame to (W - 1 - x, H - 1 - y), so the frame is read unturned and
// every frame costs the remap alone. The maps are the fixed-point pair convertMaps makes
// (CV_16SC2 integer positions and CV_16UC1 fraction indices), which remap reads fastest.
void BM_opencv_remap(benchmark::State& state) {
    cv::setNumThreads(1);
    std::vector<std::uint8_t> bytes = bench::ridgeFrame();
    cv::Mat frame(imaging::kRawHeight, imaging::kRawWidth, CV_8UC1, bytes.data());
    cv::Mat image(imaging::kCorrectedHeight, imaging::kCorrectedWidth, CV_8UC1);
    const cv::Matx33f m = correctionMatrix();
    cv::Mat mapX(image.size(), CV_32FC1), mapY(image.size(), CV_32FC1);
    for (int r = 0; r < image.rows; ++r)
        for (int c = 0; c < image.cols; ++c) {
            const cv::Vec3f p = m * cv::Vec3f(float(c), float(r), 1.0f);
            mapX.at<float>(r, c) = float(imaging::kRawWidth - 1) - p[0] / p[2];
            mapY.at<float>(r, c) = float(imaging::kRawHeight - 1) - p[1] / p[2];
        }
    cv::Mat positions, fractions;
    cv::convertMaps(mapX, mapY, positions, fractions, CV_16SC2);
    for (auto _ : state) {
        cv::remap(frame, image, positions, fractions, cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                  cv::Scalar(255));
        benchmark::DoNotOptimize(image.data);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_opencv_remap);

} // namespace
