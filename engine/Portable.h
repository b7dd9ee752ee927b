#pragma once
// What the two standard libraries the game is built with (GCC's for the desktop, LLVM's 14
// for WebAssembly) spell or provide differently, in one place:
//
// - coroutines: <coroutine>, or <experimental/coroutine> where that is all there is; the
//   engine names the types through engine::coro.
// - FromChars: std::from_chars, also for float and double where the library has it only
//   for integers (then strtod/strtof read the same text: an optional '-', decimal or
//   exponent notation, inf and nan; no leading '+', blank or hexadecimal).
#include <cerrno>
#include <cmath>
#include <charconv>
#include <cstdlib>
#include <string>
#include <system_error>
#include <type_traits>

#if __has_include(<coroutine>)
#include <coroutine>
namespace engine::coro {
using std::coroutine_handle;
using std::suspend_always;
using std::suspend_never;
}  // namespace engine::coro
#else
#include <experimental/coroutine>
namespace engine::coro {
using std::experimental::coroutine_handle;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
}  // namespace engine::coro
#endif

namespace engine {

// The strtod way of FromChars for floating point (built everywhere, so that it can be
// tested against std::from_chars where the library has both).
template <class T>
std::from_chars_result FloatFromChars(const char* first, const char* last, T& value) {
    static_assert(std::is_floating_point_v<T>);
    if (first == last || *first == '+' || *first == ' ' || (*first >= '\t' && *first <= '\r'))
        return {first, std::errc::invalid_argument};
    std::string text(first, last);
    // "0x1p3" is 0 followed by other text to from_chars: strtod would read it as hex.
    const std::size_t digits = text[0] == '-' ? 1 : 0;
    if (text.size() > digits + 1 && text[digits] == '0' && (text[digits + 1] == 'x' || text[digits + 1] == 'X'))
        text.resize(digits + 1);
    // After the sign, from_chars wants a digit, a point, inf or nan: strtod would skip blanks.
    if (text.size() > digits && (text[digits] == ' ' || text[digits] == '+' || (text[digits] >= '\t' && text[digits] <= '\r')))
        return {first, std::errc::invalid_argument};
    char* end = nullptr;
    errno = 0;
    T parsed;
    if constexpr (std::is_same_v<T, float>) parsed = std::strtof(text.c_str(), &end);
    else if constexpr (std::is_same_v<T, double>) parsed = std::strtod(text.c_str(), &end);
    else parsed = std::strtold(text.c_str(), &end);
    const char* stop = first + (end - text.c_str());
    if (stop == first) return {first, std::errc::invalid_argument};
    // strtod says ERANGE for a tiny value it could still give (a subnormal); from_chars does
    // not, and gives it.
    if (errno == ERANGE && (parsed == 0 || !std::isfinite(parsed))) return {stop, std::errc::result_out_of_range};
    value = parsed;
    return {stop, std::errc()};
}

template <class T>
std::from_chars_result FromChars(const char* first, const char* last, T& value) {
#if !defined(__cpp_lib_to_chars)
    if constexpr (std::is_floating_point_v<T>) return FloatFromChars(first, last, value);
    else
#endif
        return std::from_chars(first, last, value);
}

}  // namespace engine
