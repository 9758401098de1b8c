#include "host/quality/measures.h"

#include <bitset>
#include <cmath>

#include "host/quality/sensor_area.h"

namespace kycap::quality {

namespace {

constexpr int kBlockPixels = kBlockSize * kBlockSize;
constexpr int kCellsPerSide = kBlockSize / kCellSize;
constexpr int kCells = kCellsPerSide * kCellsPerSide;

struct BlockMeasures {
    double mean;
    double deviation; // of the cells' means
    double spread;    // valley level less ridge level
    double coherence;
    bool saturated;
};

// One block's measures in two passes over its pixels: the first for the cells' sums and the
// gradients (central differences, over the block's inner pixels so that no neighbour lies outside
// it), the second, which needs the mean, for the ridge and valley levels.
BlockMeasures measureBlock(const std::uint8_t* pixels, int left, int top) noexcept {
    const std::uint8_t* const origin = pixels + top * kImageWidth + left;
    std::int32_t sum = 0, sumSquares = 0, dark = 0;
    std::int32_t gxx = 0, gyy = 0, gxy = 0;
    std::int32_t cells[kCells] = {};
    for (int y = 0; y < kBlockSize; ++y) {
        const std::uint8_t* row = origin + y * kImageWidth;
        std::int32_t* cellRow = cells + y / kCellSize * kCellsPerSide;
        for (int x = 0; x < kBlockSize; ++x) {
            const std::int32_t v = row[x];
            cellRow[x / kCellSize] += v;
            dark += v <= kSaturatedLevel ? 1 : 0;
        }
        if (y == 0 || y == kBlockSize - 1)
            continue;
        for (int x = 1; x < kBlockSize - 1; ++x) {
            const std::int32_t gx = row[x + 1] - row[x - 1];
            const std::int32_t gy = row[x + kImageWidth] - row[x - kImageWidth];
            gxx += gx * gx;
            gyy += gy * gy;
            gxy += gx * gy;
        }
    }
    for (const std::int32_t cell : cells) {
        sum += cell;
        sumSquares += cell * cell;
    }
    BlockMeasures b{};
    b.mean = double(sum) / kBlockPixels;
    // In units of a cell's sum: cellPixels times the grey levels of a cell's mean.
    constexpr double cellPixels = kCellSize * kCellSize;
    const double cellMean = double(sum) / kCells;
    const double variance =
        (double(sumSquares) / kCells - cellMean * cellMean) / (cellPixels * cellPixels);
    b.deviation = variance > 0 ? std::sqrt(variance) : 0.0;
    b.saturated = dark >= kSaturatedShare * kBlockPixels;
    const double energy = double(gxx) + double(gyy);
    const double dxy = double(gxx) - double(gyy);
    b.coherence = energy > 0 ? std::sqrt(dxy * dxy + 4.0 * double(gxy) * double(gxy)) / energy : 0;

    // Ridges are the pixels at or below the block's mean, valleys the others.
    const std::int32_t threshold = sum / kBlockPixels; // the mean, rounded down
    std::int32_t ridgeSum = 0, ridgeCount = 0;
    for (int y = 0; y < kBlockSize; ++y) {
        const std::uint8_t* row = origin + y * kImageWidth;
        for (int x = 0; x < kBlockSize; ++x) {
            const std::int32_t v = row[x];
            const std::int32_t ridge = v <= threshold ? 1 : 0;
            ridgeSum += ridge * v;
            ridgeCount += ridge;
        }
    }
    const std::int32_t valleyCount = kBlockPixels - ridgeCount;
    b.spread = valleyCount > 0 && ridgeCount > 0
                   ? double(sum - ridgeSum) / valleyCount - double(ridgeSum) / ridgeCount
                   : 0.0;
    return b;
}

} // namespace

Measures measureImage(const std::uint8_t* pixels) {
    const SensorArea& area = sensorArea();
    Measures m;
    m.sensorBlocks = area.blockCount;
    double sumX = 0, sumY = 0, sumMean = 0, sumSpread = 0, sumCoherence = 0;
    int saturated = 0;
    std::bitset<256> levels;
    for (int i = 0; i < area.blockCount; ++i) {
        const int left = area.blocks[i] % kBlockColumns * kBlockSize;
        const int top = area.blocks[i] / kBlockColumns * kBlockSize;
        const BlockMeasures b = measureBlock(pixels, left, top);
        if (b.deviation < kRidgeDeviation && !b.saturated)
            continue;
        ++m.foregroundBlocks;
        saturated += b.saturated ? 1 : 0;
        sumX += left + kBlockSize / 2.0;
        sumY += top + kBlockSize / 2.0;
        sumMean += b.mean;
        sumSpread += b.spread;
        sumCoherence += b.coherence;
        for (int y = top; y < top + kBlockSize; ++y)
            for (int x = left; x < left + kBlockSize; ++x)
                levels.set(pixels[y * kImageWidth + x]);
    }
    if (m.sensorBlocks == 0 || m.foregroundBlocks == 0)
        return m;
    const double n = m.foregroundBlocks;
    m.foregroundShare = n / m.sensorBlocks;
    m.offsetX = (sumX / n - area.centreX) / area.width;
    m.offsetY = (sumY / n - area.centreY) / area.height;
    m.greyLevels = static_cast<int>(levels.count());
    m.ridgeValleySpread = sumSpread / n;
    m.meanGrey = sumMean / n;
    m.saturatedShare = saturated / n;
    m.coherence = sumCoherence / n;
    return m;
}

} // namespace kycap::quality
