#pragma once
// Emscripten 3.1.6 (Debian's) ships a libc++ whose <bit> lacks std::bit_cast, although its
// clang has the builtin behind it. Force-included into the WebAssembly build only, so the
// engine compiles there as it is.
#include <bit>
#include <type_traits>

#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> && is_trivially_copyable_v<From>) constexpr To
    bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
