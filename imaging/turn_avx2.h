// The turn's wide form (turn_avx2.cpp).
#ifndef KYCAP_TURN_AVX2_H
#define KYCAP_TURN_AVX2_H

#include <cstddef>
#include <cstdint>

namespace kycap::imaging::detail {

// For i = 0, 32, ... while 2 (i + 32) <= n: exchanges bytes [i, i + 32) and [n - i - 32, n - i)
// as two reversed blocks, which is the plain turn's exchanges of byte j and byte n - 1 - j for
// those j. Returns the first i it did not take. Needs AVX2.
std::size_t exchangeEndsAvx2(std::uint8_t* buffer, std::size_t n) noexcept;

} // namespace kycap::imaging::detail

#endif
