// callForeign: the one way the plugin calls code it did not compile (host callbacks, the
// host's registration export, the reader library).
//
// Neither the host nor the reader library documents whether its functions are __cdecl or
// __stdcall, and a wrong guess corrupts the stack on 32-bit Windows. There the arguments are
// pushed by a small assembly helper that puts the stack pointer back from the frame pointer
// after the callee returns, so it does not matter whether the callee popped them. Elsewhere
// there is one convention and the call is direct.
#ifndef KYCAP_FOREIGN_CALL_H
#define KYCAP_FOREIGN_CALL_H

#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(_WIN32) && !defined(_WIN64)
extern "C" std::uint32_t kycapCallWords(void (*fn)(), const std::uint32_t* words,
                                        std::uint32_t count);
#define KYCAP_FOREIGN_CALL_BY_WORDS 1
#else
#define KYCAP_FOREIGN_CALL_BY_WORDS 0
#endif

namespace kycap::platform {

#if KYCAP_FOREIGN_CALL_BY_WORDS
namespace detail {
template <typename T> constexpr std::uint32_t wordsOf() {
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % 4 == 0,
                  "foreign arguments are whole 32-bit words");
    return sizeof(T) / 4;
}
template <typename T> void putWords(std::uint32_t*& out, const T& value) {
    std::memcpy(out, &value, sizeof value);
    out += sizeof value / 4;
}
} // namespace detail

template <typename R, typename... P, typename... A> R callForeign(R (*fn)(P...), A... args) {
    static_assert(sizeof...(P) == sizeof...(A), "one value per parameter");
    constexpr std::uint32_t count = (0u + ... + detail::wordsOf<P>());
    std::uint32_t words[count > 0 ? count : 1] = {};
    std::uint32_t* out = words;
    (detail::putWords<P>(out, static_cast<P>(args)), ...);
    (void)out;
    // Converting to void(*)() and back is the language's one sanctioned round trip for
    // function pointers; the helper only needs the address.
    const std::uint32_t result = kycapCallWords(reinterpret_cast<void (*)()>(fn), words, count);
    if constexpr (std::is_void_v<R>) {
        (void)result;
    } else {
        static_assert(sizeof(R) == 4 && std::is_trivially_copyable_v<R>, "32-bit results only");
        R value;
        std::memcpy(&value, &result, sizeof value);
        return value;
    }
}
#else
template <typename R, typename... P, typename... A> R callForeign(R (*fn)(P...), A... args) {
    return fn(static_cast<P>(args)...);
}
#endif

} // namespace kycap::platform

#endif
