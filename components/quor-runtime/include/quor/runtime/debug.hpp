#pragma once
// Debug renderings of values, as failed equality assertions show them: integers in decimal,
// booleans as true/false, pairs and tuples as "(a, b)", containers (ranges that are not text and
// that fmt cannot format) as "[a, b, c]", and any type with a `debug_rendering(const T&)` found
// by argument-dependent lookup through that function; anything else as fmt formats it.

#include <concepts>
#include <cstddef>
#include <ranges>
#include <string>
#include <string_view>
#include <tuple>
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
template <class T>
struct IsTuple : std::false_type {};
template <class... Ts>
struct IsTuple<std::tuple<Ts...>> : std::true_type {};

template <class T>
concept RenderedAsList = std::ranges::input_range<const T> && !std::convertible_to<
                             const T&, std::string_view> && !fmt::is_formattable<T>::value;

template <class Tuple, std::size_t... I>
std::string tuple_rendering(const Tuple& values, std::index_sequence<I...>) {
    std::string text = "(";
    ((text += (I == 0 ? "" : ", ") + debug_string(std::get<I>(values))), ...);
    return text + ")";
}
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
    } else if constexpr (detail::IsTuple<T>::value) {
        return detail::tuple_rendering(value, std::make_index_sequence<std::tuple_size_v<T>>());
    } else if constexpr (detail::RenderedAsList<T>) {
        std::string text = "[";
        bool first = true;
        for (const auto& element : value) {
            text += (first ? "" : ", ") + debug_string(element);
            first = false;
        }
        return text + "]";
    } else {
        return fmt::format("{}", value);
    }
}

}  // namespace quor_runtime
