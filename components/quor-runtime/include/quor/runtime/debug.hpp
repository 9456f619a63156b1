#pragma once
// Debug renderings of values, as failed equality assertions show them: integers in decimal,
// booleans as true/false, pairs as "(a, b)", and any type with a `debug_rendering(const T&)`
// found by argument-dependent lookup through that function.

#include <concepts>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace quor_runtime {

template <class T>
concept HasDebugRendering = requires(const T& value) {
    { debug_rendering(value) } -> std::convertible_to<std::string>;
};

template <class T>
[[nodiscard]] std::string debug_string(const T& value);

namespace detail {
template <class T>
struct IsPair : std::false_type {};
template <class A, class B>
struct IsPair<std::pair<A, B>> : std::true_type {};
}  // namespace detail

template <class T>
std::string debug_string(const T& value) {
    if constexpr (HasDebugRendering<T>) {
        return std::string(debug_rendering(value));
    } else if constexpr (std::same_as<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::integral<T>) {
        return fmt::format(
            "{}",
            static_cast<std::conditional_t<std::is_signed_v<T>, long long, unsigned long long>>(
                value));
    } else if constexpr (detail::IsPair<T>::value) {
        return "(" + debug_string(value.first) + ", " + debug_string(value.second) + ")";
    } else {
        return fmt::format("{}", value);
    }
}

}  // namespace quor_runtime
