#include "imaging/WarpPlan.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "imaging/cpu_features.h"

#include "imaging/fp_env.h"
#include "imaging/literal_rules.h"
#include "imaging/warp_kernels.h"

namespace kycap::imaging {

namespace {

struct Entry {
    std::uint32_t tap;
    float fx, fy;
};

// One output pixel's entry from its position, as warpImage treats the position.
Entry entryFor(float x, float y, std::int32_t sourceWidth, std::int32_t sourceHeight) noexcept {
    std::int32_t ix = 0, iy = 0;
    if (!literal::truncate(x, ix) || !literal::truncate(y, iy) || ix < 0 || ix >= sourceWidth ||
        iy < 0 || iy >= sourceHeight)
        return {detail::kTapOutside, 0.0f, 0.0f};
    Entry e{};
    if (ix + 1 < sourceWidth && iy + 1 < sourceHeight) {
        e.fx = static_cast<float>(double(x) - ix);
        e.fy = static_cast<float>(double(y) - iy);
    } else {
        // A plain copy of (ix, iy): the neighbourhood moves left or up to stay inside, and a
        // fraction of 1 picks the copied pixel from it.
        e.fx = ix + 1 < sourceWidth ? 0.0f : 1.0f;
        e.fy = iy + 1 < sourceHeight ? 0.0f : 1.0f;
        ix -= static_cast<std::int32_t>(e.fx);
        iy -= static_cast<std::int32_t>(e.fy);
    }
    e.tap = static_cast<std::uint32_t>(iy) * static_cast<std::uint32_t>(sourceWidth) +
            static_cast<std::uint32_t>(ix);
    const bool selects = (e.fx == 0.0f || e.fx == 1.0f) && (e.fy == 0.0f || e.fy == 1.0f);
    if (selects)
        e.tap |= detail::kTapExact;
    return e;
}

// One load from every 4 KiB page of bytes bytes at data. A frame after an idle spell finds the
// plan's page translations gone from the processor as well as its bytes (other work has run
// meanwhile), and a kernel that streams through the tables meets the misses one page at a time,
// since the processor's prefetchers stop at a page boundary. These loads depend on nothing, so
// the processor takes the misses together, and the kernel then streams with its pages mapped:
// cold, about 20 µs that take about 80 µs off the kernel (docs/performance.md); hot, next to
// nothing.
void touchPages(const void* data, std::size_t bytes) noexcept {
    constexpr std::size_t kPage = 4096;
    const volatile std::uint8_t* const p = static_cast<const volatile std::uint8_t*>(data);
    for (std::size_t i = 0; i < bytes; i += kPage)
        static_cast<void>(p[i]);
}

// What the list (warp_kernel_list.h) says of each kernel, indexed by WarpPlan::Kernel.
struct KernelEntry {
    const char* name;
    bool detail::CpuFeatures::*feature;
    void (*function)(const detail::PlanTables&, const std::uint8_t*, std::uint8_t*) noexcept;
    bool needsWindow;
    bool worksOutFractions;
};

constexpr KernelEntry kEntries[] = {
#define KYCAP_WARP_KERNEL_ENTRY(kernel, name, feature, function, needsWindow, worksOutFractions)   \
    {name, &detail::CpuFeatures::feature, detail::function, needsWindow, worksOutFractions},
    KYCAP_WARP_KERNELS(KYCAP_WARP_KERNEL_ENTRY)
#undef KYCAP_WARP_KERNEL_ENTRY
};
constexpr std::size_t kKernelCount = sizeof kEntries / sizeof kEntries[0];

constexpr const KernelEntry& entryOf(WarpPlan::Kernel kernel) noexcept {
    return kEntries[static_cast<std::size_t>(kernel)];
}

// The kernel that serves a plan without a window in place of entry i: itself, or the fastest
// kernel before it that needs no window.
constexpr std::size_t withoutWindow(std::size_t i) noexcept {
    while (kEntries[i].needsWindow)
        --i;
    return i;
}

constexpr bool namesDiffer(const char* a, const char* b) noexcept {
    while (*a && *a == *b)
        ++a, ++b;
    return *a != *b;
}

constexpr bool listIsSound() noexcept {
    for (std::size_t i = 0; i < kKernelCount; ++i) {
        if (static_cast<std::size_t>(WarpPlan::kKernels[i]) != i) // entryOf indexes by value
            return false;
        if (!kEntries[i].needsWindow && kEntries[i].worksOutFractions) // the sums need a window
            return false;
        for (std::size_t j = 0; j < i; ++j)
            if (!namesDiffer(kEntries[i].name, kEntries[j].name))
                return false;
    }
    return true;
}

// The checks the list's expansions rely on: one enumerator per entry in list order, names that
// KYCAP_KERNEL can tell apart, a first kernel that every processor runs and that serves every
// plan (the reference, and the fallback of every other), and a kernel without a window before
// each window kernel.
static_assert(sizeof WarpPlan::kKernels / sizeof WarpPlan::kKernels[0] == kKernelCount);
static_assert(listIsSound(), "each kernel's value its place in the list, distinct names, and "
                             "a window for a kernel that works out fractions");
static_assert(WarpPlan::kKernels[0] == WarpPlan::Kernel::Plain && !kEntries[0].needsWindow &&
                  kEntries[0].feature == &detail::CpuFeatures::baseline,
              "the plain kernel first: every processor runs it, on every plan");

} // namespace

bool WarpPlan::build(std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t outputWidth,
                     std::int32_t outputHeight, const WarpCoefficients& k, float wOrigin) noexcept {
    pixels_ = 0;
    hasWindow_ = false;
    if (sourceWidth < 2 || sourceHeight < 2 || outputWidth < 1 || outputHeight < 1 ||
        std::int64_t(outputWidth) * outputHeight > kCapacity ||
        std::int64_t(sourceWidth) * sourceHeight > std::int64_t(detail::kTapOffset) + 1)
        return false;
    FloatEnvironmentGuard guard;
    const bool window =
        sourceWidth >= detail::kWindowWidth && sourceHeight >= detail::kWindowHeight &&
        outputWidth >= detail::kBlockPixels && outputWidth <= detail::kWindowMaxWidth &&
        outputHeight <= detail::kWindowMaxHeight;
    // The positions exactly as warpImage computes them.
    std::int32_t i = 0;
    literal::forEachPosition(outputWidth, outputHeight, k, wOrigin,
                             [&](std::int32_t, std::int32_t, float x, float y) {
                                 const Entry e = entryFor(x, y, sourceWidth, sourceHeight);
                                 taps_[i] = e.tap;
                                 fx_[i] = e.fx;
                                 fy_[i] = e.fy;
                                 ++i;
                             });
    sourceWidth_ = sourceWidth;
    pixels_ = i;
    if (window)
        buildWindow(sourceWidth, sourceHeight, outputWidth, outputHeight, k, wOrigin);
    return true;
}

namespace {

struct BlockForms {
    detail::WindowBlock wide;
    bool allBlend, hasNarrow;
    detail::NarrowBlock narrow;
};

// The window forms of the block of 8 output pixels from first on.
BlockForms describeBlock(const std::uint32_t* taps, const float* fx, const float* fy,
                         std::int32_t first, std::int32_t sourceWidth,
                         std::int32_t sourceHeight) noexcept {
    using namespace detail;
    BlockForms f{{{}, kBlockOutside, first}, true, false, {{}, {0, 0}, first, 0, 0}};
    std::uint16_t* picks = f.wide.picks;
    // The neighbourhoods of the block's pixels (plain copies already moved inside).
    std::int32_t left = sourceWidth, right = -1, top = sourceHeight, bottom = -1;
    std::int32_t ix[kBlockPixels], iy[kBlockPixels];
    for (std::int32_t n = 0; n < kBlockPixels; ++n) {
        const std::uint32_t tap = taps[first + n];
        // Blends have fractions above -1 and below 1; a copy selects with a 1.
        const bool copy = fx[first + n] == 1.0f || fy[first + n] == 1.0f;
        const std::uint16_t kind = (tap & kTapOutside) ? kKindOutside
                                   : copy              ? kKindCopy
                                                       : kKindBlend;
        picks[n] = static_cast<std::uint16_t>(kind << kPickKindShift);
        f.allBlend = f.allBlend && kind == kKindBlend;
        ix[n] = -1;
        if (kind == kKindOutside)
            continue;
        const std::uint32_t offset = tap & kTapOffset;
        ix[n] = static_cast<std::int32_t>(offset % std::uint32_t(sourceWidth));
        iy[n] = static_cast<std::int32_t>(offset / std::uint32_t(sourceWidth));
        left = std::min(left, ix[n]), right = std::max(right, ix[n]);
        top = std::min(top, iy[n]), bottom = std::max(bottom, iy[n]);
    }
    // The window starts at the leftmost and topmost neighbourhood, or earlier so that it ends
    // inside the source; then every neighbourhood must still fit in it.
    const std::int32_t column = std::min(left, sourceWidth - kWindowWidth);
    const std::int32_t row = std::min(top, sourceHeight - kWindowHeight);
    if (right < 0)
        f.allBlend = false;
    else if (right + 1 - column >= kWindowWidth || bottom - row > 1)
        f.wide.window = kBlockPlain, f.allBlend = false;
    else
        f.wide.window = row * sourceWidth + column;
    if (f.wide.window < 0)
        return f;
    for (std::int32_t n = 0; n < kBlockPixels; ++n)
        if (ix[n] >= 0) {
            const std::int32_t c = ix[n] - column;
            picks[n] = static_cast<std::uint16_t>(picks[n] | c | (c + 1) << 8 |
                                                  (iy[n] > row ? kPickSecondRow : 0));
        }
    if (!f.allBlend)
        return f;
    // The narrow form: per half, one top row and eight columns that end inside the source.
    f.hasNarrow = true;
    for (std::int32_t h = 0; h < 2; ++h) {
        const std::int32_t* hx = ix + h * kHalfPixels;
        const std::int32_t* hy = iy + h * kHalfPixels;
        const std::int32_t halfLeft = *std::min_element(hx, hx + kHalfPixels);
        const std::int32_t halfRight = *std::max_element(hx, hx + kHalfPixels);
        const std::int32_t start = std::min(halfLeft, sourceWidth - kNarrowWidth);
        if (halfRight + 1 - start >= kNarrowWidth ||
            *std::max_element(hy, hy + kHalfPixels) != hy[0] ||
            *std::min_element(hy, hy + kHalfPixels) != hy[0]) {
            f.hasNarrow = false;
            return f;
        }
        f.narrow.window[h] = hy[0] * sourceWidth + start;
        for (std::int32_t n = 0; n < kHalfPixels; ++n)
            f.narrow.columns[h * kHalfPixels + n] = static_cast<std::uint8_t>(hx[n] - start);
    }
    return f;
}

} // namespace

void WarpPlan::buildWindow(std::int32_t sourceWidth, std::int32_t sourceHeight,
                           std::int32_t outputWidth, std::int32_t outputHeight,
                           const WarpCoefficients& k, float wOrigin) noexcept {
    using namespace detail;
    literal::carriedSums(outputWidth, 0.0f, k.wPerColumn, columnSums_[0]);
    literal::carriedSums(outputWidth, 0.0f, k.xPerColumn, columnSums_[1]);
    literal::carriedSums(outputWidth, 0.0f, k.yPerColumn, columnSums_[2]);
    literal::carriedSums(outputHeight, wOrigin, k.wPerRow, rowSums_[0]);
    literal::carriedSums(outputHeight, k.xOrigin, k.xPerRow, rowSums_[1]);
    literal::carriedSums(outputHeight, k.yOrigin, k.yPerRow, rowSums_[2]);
    const PositionSums sums = {columnSums_[0], columnSums_[1], columnSums_[2],
                               rowSums_[0],    rowSums_[1],    rowSums_[2]};
    // Where the AVX2 kernel may run (and so the AVX-512 one, which works positions out with the
    // same operations), a block stays narrow only if its worked-out positions are exact.
    const bool checkPositions = cpuFeatures().avx2Fma;
    const std::int32_t blocksPerRow = (outputWidth + kBlockPixels - 1) / kBlockPixels;
    static_assert(kCapacity / kBlockPixels + kWindowMaxHeight >=
                      (kCapacity + (kBlockPixels - 1) * kWindowMaxHeight) / kBlockPixels,
                  "H ceil(W / 8) <= (W H + 7 H) / 8 blocks fit");
    // Two passes: the first counts the narrow and the other all-blend blocks, the second
    // places every block in its run, joining consecutive outside blocks into spans.
    std::int32_t narrowBlocks = 0, blendBlocks = 0;
    for (int pass = 0; pass < 2; ++pass) {
        std::int32_t narrow = 0, blend = narrowBlocks, rest = blendBlocks;
        for (std::int32_t r = 0; r < outputHeight; ++r)
            for (std::int32_t b = 0; b < blocksPerRow; ++b) {
                const std::int32_t column = blockColumn(b, outputWidth);
                const std::int32_t first = r * outputWidth + column;
                BlockForms f = describeBlock(taps_, fx_, fy_, first, sourceWidth, sourceHeight);
                f.narrow.row = static_cast<std::uint16_t>(r);
                f.narrow.column = static_cast<std::uint16_t>(column);
                if (f.hasNarrow && checkPositions)
                    f.hasNarrow =
                        narrowPositionsExact(sums, f.narrow, taps_, fx_, fy_, sourceWidth);
                if (pass == 0) {
                    narrowBlocks += f.hasNarrow;
                    blendBlocks += f.allBlend && !f.hasNarrow;
                    continue;
                }
                if (f.hasNarrow) {
                    blocks_[narrow++].narrow = f.narrow;
                    continue;
                }
                if (f.wide.window == kBlockOutside) {
                    // Joins the span before it where that reaches this block (the last block of
                    // a row overlaps its neighbour).
                    WindowBlock* span = rest > blendBlocks ? &blocks_[rest - 1].wide : nullptr;
                    const std::int32_t end = first + kBlockPixels;
                    if (span && span->window == kBlockOutside &&
                        span->first + outsideBytes(*span) >= first) {
                        setOutsideBytes(*span, std::max(span->first + outsideBytes(*span), end) -
                                                   span->first);
                        continue;
                    }
                    setOutsideBytes(f.wide, kBlockPixels);
                }
                const std::int32_t p = f.allBlend ? blend++ : rest++;
                blocks_[p].wide = f.wide;
                float* side = sideFractions_ + std::ptrdiff_t(p - narrowBlocks) * kSideFloats;
                std::memcpy(side, fx_ + first, kBlockPixels * sizeof(float));
                std::memcpy(side + kBlockPixels, fy_ + first, kBlockPixels * sizeof(float));
            }
        if (pass == 0)
            blendBlocks += narrowBlocks;
        else
            window_ = {blocks_, narrowBlocks, blendBlocks, rest, sums, sideFractions_};
    }
    hasWindow_ = true;
}

detail::PlanTables WarpPlan::tables() const noexcept {
    return {taps_, fx_, fy_, sourceWidth_, pixels_, hasWindow_ ? &window_ : nullptr, false};
}

void WarpPlan::run(const std::uint8_t* source, std::uint8_t* output, Kernel kernel,
                   bool planCold) const noexcept {
    FloatEnvironmentGuard guard;
    const std::size_t i = static_cast<std::size_t>(kernel);
    const KernelEntry& entry = kEntries[hasWindow_ ? i : withoutWindow(i)];
    detail::PlanTables plan = tables();
    plan.planCold = planCold && entry.worksOutFractions;
    // What the kernel reads of the plan, and the output it writes. The window kernels read the
    // per-pixel offsets only for their rare uncertain lanes; one that works out its fractions
    // reads the side table for the wide-form blocks, and after an idle spell nothing else.
    const std::size_t pixels = static_cast<std::size_t>(pixels_);
    if (entry.needsWindow)
        touchPages(blocks_, static_cast<std::size_t>(window_.blockCount) * sizeof blocks_[0]);
    else
        touchPages(taps_, pixels * sizeof taps_[0]);
    if (entry.worksOutFractions)
        touchPages(sideFractions_,
                   static_cast<std::size_t>(window_.blockCount - window_.narrowBlocks) *
                       detail::kSideFloats * sizeof sideFractions_[0]);
    if (!plan.planCold) {
        touchPages(fx_, pixels * sizeof fx_[0]);
        touchPages(fy_, pixels * sizeof fy_[0]);
    }
    touchPages(output, pixels);
    entry.function(plan, source, output);
}

bool WarpPlan::supported(Kernel kernel) noexcept {
    return detail::cpuFeatures().*entryOf(kernel).feature;
}

bool WarpPlan::worksOutFractions(Kernel kernel) noexcept {
    return entryOf(kernel).worksOutFractions;
}

const char* WarpPlan::name(Kernel kernel) noexcept {
    return entryOf(kernel).name;
}

WarpPlan::Kernel WarpPlan::kernelFor(const char* request) noexcept {
    std::size_t limit = kKernelCount - 1;
    for (std::size_t i = 0; i < kKernelCount; ++i)
        if (request && std::strcmp(request, kEntries[i].name) == 0)
            limit = i;
    for (std::size_t i = limit; i > 0; --i)
        if (supported(kKernels[i]))
            return kKernels[i];
    return kKernels[0];
}

WarpPlan::Kernel WarpPlan::fastestKernel() noexcept {
    static const Kernel fastest = kernelFor(std::getenv("KYCAP_KERNEL"));
    return fastest;
}

} // namespace kycap::imaging
