#include "sim/generator/fingerprint_generator.h"

#include <algorithm>
#include <cmath>

#include "sim/generator/random.h"

namespace dpsim {

namespace {
constexpr double kPi = 3.14159265358979323846;

// Ridges grow from noise by repeated filtering with a Gabor kernel turned to the local
// orientation: each pass strengthens the stripes at the ridge period that run along the field
// and lets ridge endings and forks appear where the flow spreads or narrows, as on skin.
constexpr int kOrientationBins = 32;
constexpr int kKernelRadius = 8;
constexpr int kKernelSide = 2 * kKernelRadius + 1;
constexpr int kGrowthPasses = 8;
constexpr unsigned char kOutside = 0xFF; // orientation bin of a pixel that is not grown

// Gabor kernels for kOrientationBins orientations, zero mean, so that the field keeps no DC.
// Longer along the ridge than across it, which favours long ridges over short broken ones.
struct GaborBank {
    float taps[kOrientationBins][kKernelSide * kKernelSide];

    explicit GaborBank(double period) {
        const double sigmaAcross = 0.4 * period;
        const double sigmaAlong = 0.58 * period;
        for (int bin = 0; bin < kOrientationBins; ++bin) {
            const double angle = kPi * bin / kOrientationBins;
            const double tx = std::cos(angle), ty = std::sin(angle);
            double sum = 0, weights = 0;
            double values[kKernelSide * kKernelSide];
            double envelopes[kKernelSide * kKernelSide];
            for (int dy = -kKernelRadius; dy <= kKernelRadius; ++dy) {
                for (int dx = -kKernelRadius; dx <= kKernelRadius; ++dx) {
                    const int t = (dy + kKernelRadius) * kKernelSide + dx + kKernelRadius;
                    const double along = dx * tx + dy * ty;
                    const double across = dy * tx - dx * ty;
                    const double envelope =
                        std::exp(-along * along / (2 * sigmaAlong * sigmaAlong) -
                                 across * across / (2 * sigmaAcross * sigmaAcross));
                    envelopes[t] = envelope;
                    values[t] = envelope * std::cos(2 * kPi * across / period);
                    sum += values[t];
                    weights += envelope;
                }
            }
            double norm = 0;
            for (int t = 0; t < kKernelSide * kKernelSide; ++t) {
                values[t] -= envelopes[t] * sum / weights;
                norm += std::fabs(values[t]);
            }
            for (int t = 0; t < kKernelSide * kKernelSide; ++t)
                taps[bin][t] = static_cast<float>(values[t] / norm);
        }
    }

    // The kernel of `bin` applied at `centre` of a field whose rows are `stride` apart. Four
    // partial sums per row let the compiler use vector registers without reassociating.
    float apply(int bin, const float* centre, int stride) const {
        const float* kernel = taps[bin];
        float sums[4] = {0, 0, 0, 0};
        for (int dy = -kKernelRadius; dy <= kKernelRadius; ++dy) {
            const float* row = centre + dy * stride - kKernelRadius;
            int dx = 0;
            for (; dx + 4 <= kKernelSide; dx += 4) {
                sums[0] += kernel[dx] * row[dx];
                sums[1] += kernel[dx + 1] * row[dx + 1];
                sums[2] += kernel[dx + 2] * row[dx + 2];
                sums[3] += kernel[dx + 3] * row[dx + 3];
            }
            for (; dx < kKernelSide; ++dx)
                sums[0] += kernel[dx] * row[dx];
            kernel += kKernelSide;
        }
        return (sums[0] + sums[1]) + (sums[2] + sums[3]);
    }
};

double wrapHalfTurn(double angle) {
    angle = std::fmod(angle, kPi);
    return angle < 0 ? angle + kPi : angle;
}

float bilinear(const std::vector<float>& grid, int columns, int rows, double x, double y) {
    if (!(x >= 0 && y >= 0 && x <= columns - 1 && y <= rows - 1))
        return 0.0f;
    const int x0 = std::min(static_cast<int>(x), columns - 2);
    const int y0 = std::min(static_cast<int>(y), rows - 2);
    const double fx = x - x0, fy = y - y0;
    const float* p = &grid[static_cast<std::size_t>(y0) * columns + x0];
    const double top = p[0] * (1 - fx) + p[1] * fx;
    const double bottom = p[columns] * (1 - fx) + p[columns + 1] * fx;
    return static_cast<float>(top * (1 - fy) + bottom * fy);
}
} // namespace

Fingerprint::Fingerprint(std::uint32_t seed) {
    Random random(mixSeed(seed, 0x46494E47)); // "FING"
    FingerShape& s = shape_;
    s.centreX = kPrintWidth / 2.0 + random.uniform(-12, 12);
    s.centreY = kPrintHeight * 0.6 + random.uniform(-10, 10);
    s.halfWidth = random.uniform(128, 148);
    s.halfHeight = random.uniform(190, 215);
    s.coreX = s.centreX + random.uniform(-18, 18);
    s.coreY = s.centreY - s.halfHeight * random.uniform(0.38, 0.5);
    const double side = random.chance(0.5) ? 1.0 : -1.0;
    s.deltaX = s.coreX + side * random.uniform(70, 100);
    s.deltaY = s.coreY + random.uniform(85, 120);
    s.ridgePeriod = random.uniform(8.6, 9.6);

    // Contact strength on a coarse grid: some parts of a finger press harder than others.
    pressureColumns_ = 8;
    pressureRows_ = 9;
    pressure_.resize(static_cast<std::size_t>(pressureColumns_) * pressureRows_);
    for (float& value : pressure_)
        value = static_cast<float>(random.uniform(0.72, 1.0));

    growRidges(random.next());
}

double Fingerprint::orientationAt(double x, double y) const {
    // A loop: the ridge direction turns by half a turn with the way around the core and by
    // half a turn against it around the delta, and runs across the finger far from both.
    const double aroundCore = std::atan2(y - shape_.coreY, x - shape_.coreX);
    const double aroundDelta = std::atan2(y - shape_.deltaY, x - shape_.deltaX);
    return wrapHalfTurn(0.5 * (aroundCore - aroundDelta));
}

void Fingerprint::growRidges(std::uint64_t seed) {
    const GaborBank bank(shape_.ridgePeriod);
    Random random(seed);

    // Work inside the oval's bounding box only, with a border of kernel radius held at 0.
    const int x0 = std::max(0, static_cast<int>(shape_.centreX - shape_.halfWidth) - 4);
    const int x1 = std::min(kPrintWidth, static_cast<int>(shape_.centreX + shape_.halfWidth) + 5);
    const int y0 = std::max(0, static_cast<int>(shape_.centreY - shape_.halfHeight) - 4);
    const int y1 = std::min(kPrintHeight, static_cast<int>(shape_.centreY + shape_.halfHeight) + 5);
    const int width = x1 - x0, height = y1 - y0;
    const int stride = width + 2 * kKernelRadius;
    const std::size_t padded = static_cast<std::size_t>(stride) * (height + 2 * kKernelRadius);

    std::vector<float> field(padded, 0.0f), next(padded, 0.0f);
    // Only pixels inside the oval (with a margin for the soft edge) are grown; the rest stays 0.
    std::vector<unsigned char> bins(static_cast<std::size_t>(width) * height, kOutside);
    auto at = [&](int x, int y) {
        return static_cast<std::size_t>(y + kKernelRadius) * stride + x + kKernelRadius;
    };
    std::size_t grown = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double dx = (x0 + x - shape_.centreX) / (shape_.halfWidth + 6);
            const double dy = (y0 + y - shape_.centreY) / (shape_.halfHeight + 6);
            if (dx * dx + dy * dy > 1.0)
                continue;
            const double angle = orientationAt(x0 + x, y0 + y);
            bins[static_cast<std::size_t>(y) * width + x] = static_cast<unsigned char>(
                static_cast<int>(angle / kPi * kOrientationBins + 0.5) % kOrientationBins);
            field[at(x, y)] = static_cast<float>(random.uniform(-1, 1));
            ++grown;
        }
    }

    for (int pass = 0; pass < kGrowthPasses; ++pass) {
        double energy = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const unsigned char bin = bins[static_cast<std::size_t>(y) * width + x];
                if (bin == kOutside)
                    continue;
                const float sum = bank.apply(bin, &field[at(x, y)], stride);
                next[at(x, y)] = sum;
                energy += static_cast<double>(sum) * sum;
            }
        }
        const double rms = std::sqrt(energy / static_cast<double>(grown > 0 ? grown : 1));
        // Saturating keeps ridges flat-topped and their width near half the period.
        const float gain = static_cast<float>(rms > 0 ? 1.8 / rms : 0.0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (bins[static_cast<std::size_t>(y) * width + x] != kOutside)
                    field[at(x, y)] = std::clamp(next[at(x, y)] * gain, -1.0f, 1.0f);
    }

    ridges_.assign(static_cast<std::size_t>(kPrintWidth) * kPrintHeight, 0.5f);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ridges_[static_cast<std::size_t>(y0 + y) * kPrintWidth + x0 + x] =
                0.5f + 0.5f * field[at(x, y)];
}

float Fingerprint::ridgeAt(double x, double y) const {
    return bilinear(ridges_, kPrintWidth, kPrintHeight, x, y);
}

float Fingerprint::pressureAt(double x, double y) const {
    const double gx = (x - (shape_.centreX - shape_.halfWidth)) / (2 * shape_.halfWidth);
    const double gy = (y - (shape_.centreY - shape_.halfHeight)) / (2 * shape_.halfHeight);
    const double px = std::clamp(gx, 0.0, 1.0) * (pressureColumns_ - 1);
    const double py = std::clamp(gy, 0.0, 1.0) * (pressureRows_ - 1);
    return bilinear(pressure_, pressureColumns_, pressureRows_, px, py);
}

float Fingerprint::contactAt(double x, double y) const {
    const double dx = (x - shape_.centreX) / shape_.halfWidth;
    const double dy = (y - shape_.centreY) / shape_.halfHeight;
    const double radius = std::sqrt(dx * dx + dy * dy);
    // Soft edge: the skin lifts off the glass over the outer tenth of the oval.
    constexpr double kEdgeStart = 0.88;
    if (radius >= 1.0)
        return 0.0f;
    double edge = 1.0;
    if (radius > kEdgeStart) {
        const double t = (1.0 - radius) / (1.0 - kEdgeStart);
        edge = t * t * (3 - 2 * t);
    }
    return static_cast<float>(edge * pressureAt(x, y));
}

} // namespace dpsim
