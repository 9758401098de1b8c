// The turn's exchanges 32 bytes at a time from both ends, for processors with AVX2 (turn.cpp
// chooses it with the warp kernel). Compiled for AVX2 alone, like the warp kernels.
#include "imaging/turn_avx2.h"

#include <immintrin.h>

namespace kycap::imaging::detail {

namespace {

// The 32 bytes of v in the opposite order: each 16-byte lane reversed, then the lanes swapped.
__attribute__((target("avx2"), always_inline)) inline __m256i reversed(__m256i v) noexcept {
    const __m256i lane = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15,
                                          14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, lane), 0x4E);
}

} // namespace

__attribute__((target("avx2"))) std::size_t exchangeEndsAvx2(std::uint8_t* buffer,
                                                             std::size_t n) noexcept {
    std::size_t i = 0;
    for (; 2 * (i + 32) <= n; i += 32) {
        std::uint8_t* front = buffer + i;
        std::uint8_t* back = buffer + (n - i - 32);
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(front));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(back));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(front), reversed(b));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(back), reversed(a));
    }
    return i;
}

} // namespace kycap::imaging::detail
