#pragma once
// Overflow-checked arithmetic on sizes, positions and dimensions: an overflow aborts the running
// test with "attempt to {add,subtract,multiply} with overflow". Nothing wraps around.

#include <concepts>
#include <source_location>
#include <type_traits>

#include "quor/runtime/failure.hpp"

namespace quor_runtime {

template <std::unsigned_integral T>
[[nodiscard]] constexpr T checked_add(
    T a, std::type_identity_t<T> b, std::source_location where = std::source_location::current()) {
    T result{};
    if (__builtin_add_overflow(a, b, &result)) {
        fail("attempt to add with overflow", where);
    }
    return result;
}

template <std::unsigned_integral T>
[[nodiscard]] constexpr T checked_sub(
    T a, std::type_identity_t<T> b, std::source_location where = std::source_location::current()) {
    T result{};
    if (__builtin_sub_overflow(a, b, &result)) {
        fail("attempt to subtract with overflow", where);
    }
    return result;
}

template <std::unsigned_integral T>
[[nodiscard]] constexpr T checked_mul(
    T a, std::type_identity_t<T> b, std::source_location where = std::source_location::current()) {
    T result{};
    if (__builtin_mul_overflow(a, b, &result)) {
        fail("attempt to multiply with overflow", where);
    }
    return result;
}

}  // namespace quor_runtime
