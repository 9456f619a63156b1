#pragma once
// Debug renderings of values, as failed checks show them: integers in decimal, booleans as
// true/false, texts quoted and escaped ("a\nb", 'x'), pairs and tuples as "(a, b)", containers
// (ranges that are not text and that fmt cannot format) as "[a, b, c]", and any type with a
// `debug_rendering(const T&)` found by argument-dependent lookup through that function; anything
// else as fmt formats it.
//
// A text is a std::string or std::string_view, or a C string: a pointer to char (a null one is
// rendered `null`) or an array of char, whose text ends at its first NUL. A `char` is a
// character; signed and unsigned char are integers.

#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <fmt/core.h>

// std::ranges::input_range, without the views and adaptors of <ranges>, which a file of checks
// would otherwise pay for in every build; libstdc++ keeps it in a header of its own.
#if __has_include(<bits/ranges_base.h>)
#include <bits/ranges_base.h>  // IWYU pragma: export
#else
#include <ranges>  // IWYU pragma: export
#endif

namespace quor_runtime {

template <class T>
concept HasDebugRendering = requires(const T& value) {
    { debug_rendering(value) } -> std::convertible_to<std::string>;
};

template <class T>
[[nodiscard]] std::string debug_string(const T& value);

// A text between double quotes, a character between single quotes, with the backslash, the
// quote, line ends, tabs, every other control character and the characters that show as blank
// or not at all escaped (\n, \t, \r, \0, \", \\, \u{1b}, \u{a0}), and each byte that is not
// well-formed UTF-8 as \xNN: two different texts never render alike, and a rendering is one line.
[[nodiscard]] std::string text_rendering(std::string_view text);
[[nodiscard]] std::string character_rendering(char character);

// An integer in decimal; a floating-point value as fmt formats it ("{}": the shortest text that
// reads back as the same value of its type). Out of line, so that a file of checks does not
// compile fmt's formatting of them.
[[nodiscard]] std::string integer_rendering(long long value);
[[nodiscard]] std::string integer_rendering(unsigned long long value);
[[nodiscard]] std::string floating_rendering(float value);
[[nodiscard]] std::string floating_rendering(double value);
[[nodiscard]] std::string floating_rendering(long double value);

// How a null C string renders.
inline constexpr std::string_view null_rendering = "null";

template <class T>
concept CString = std::same_as < std::remove_cv_t<T>,
char* >
    || std::same_as<
        std::remove_cv_t<T>,
        const char*> || (std::is_bounded_array_v<T> && std::same_as<std::remove_cv_t<std::remove_extent_t<T>>, char>);

// A C string's text: an array's up to its first NUL or its end, a pointer's up to its NUL; none
// for a null pointer.
template <CString T>
[[nodiscard]] std::optional<std::string_view> c_string_text(const T& value) {
    if constexpr (std::is_array_v<T>) {
        const std::string_view whole(value, std::extent_v<T>);
        return whole.substr(0, whole.find('\0'));
    } else {
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string_view(value);
    }
}

namespace detail {
template <class T>
struct IsStringOfChar : std::false_type {};
template <class Traits, class Allocator>
struct IsStringOfChar<std::basic_string<char, Traits, Allocator>> : std::true_type {};
template <class Traits>
struct IsStringOfChar<std::basic_string_view<char, Traits>> : std::true_type {};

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
    } else if constexpr (std::same_as<T, char>) {
        return character_rendering(value);
    } else if constexpr (CString<T>) {
        const std::optional<std::string_view> text = c_string_text(value);
        return text ? text_rendering(*text) : std::string(null_rendering);
    } else if constexpr (detail::IsStringOfChar<T>::value) {
        return text_rendering(std::string_view(value.data(), value.size()));
    } else if constexpr (std::integral<T>) {
        return integer_rendering(
            static_cast<std::conditional_t<std::is_signed_v<T>, long long, unsigned long long>>(
                value));
    } else if constexpr (std::floating_point<T>) {
        return floating_rendering(value);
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
