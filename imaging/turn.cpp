// The 180-degree turn: mark each row's last byte, then reverse the whole buffer.
#include <cstddef>

#include <emmintrin.h>

#include "imaging/WarpPlan.h"
#include "imaging/correction.h"
#include "imaging/turn_avx2.h"

namespace kycap::imaging {

namespace {

void markLastColumn(std::uint8_t* buffer, std::int32_t width, std::int32_t height) noexcept {
    for (std::int32_t j = 0; j < height; ++j)
        buffer[static_cast<std::size_t>(j) * width + width - 1] = 255;
}

// The sixteen bytes of v in the opposite order (SSE2 has no byte shuffle: swap the bytes of each
// 16-bit word, then reverse the eight words).
inline __m128i reversed(__m128i v) noexcept {
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
    v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
    return _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2));
}

// The wide exchanges where the warp runs a kernel with AVX2 or more: the same choice, so that
// KYCAP_KERNEL keeps a host that must avoid the wide registers off them here too.
bool wideTurn() noexcept {
    static const bool wide = WarpPlan::fastestKernel() >= WarpPlan::Kernel::Avx2;
    return wide;
}

} // namespace

void turnFrameLiteral(std::uint8_t* buffer, std::int32_t width, std::int32_t height) noexcept {
    markLastColumn(buffer, width, height);
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < n / 2; ++i) {
        const std::uint8_t t = buffer[i];
        buffer[i] = buffer[n - 1 - i];
        buffer[n - 1 - i] = t;
    }
}

void turnFrame(std::uint8_t* buffer, std::int32_t width, std::int32_t height) noexcept {
    markLastColumn(buffer, width, height);
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Plain form: for i < n / 2, exchange byte i and byte n - 1 - i.
    // Fast form: the same exchanges 32 (AVX2) and then sixteen at a time. Bytes [i, i + 16) and
    // [n - i - 16, n - i) are exchanged as two reversed blocks, which is the plain form's
    // exchanges for those i; the blocks never overlap while 2 (i + 16) <= n. What is left is the
    // middle [i, n - i), which the plain loop reverses in place.
    std::size_t i = wideTurn() ? detail::exchangeEndsAvx2(buffer, n) : 0;
    for (; 2 * (i + 16) <= n; i += 16) {
        std::uint8_t* front = buffer + i;
        std::uint8_t* back = buffer + (n - i - 16);
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(front));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(back));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(front), reversed(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(back), reversed(a));
    }
    for (; i < n / 2; ++i) {
        const std::uint8_t t = buffer[i];
        buffer[i] = buffer[n - 1 - i];
        buffer[n - 1 - i] = t;
    }
}

} // namespace kycap::imaging
