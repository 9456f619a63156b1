#pragma once
// Checks of a value against a matcher, which says what it expects and, when the value does not
// match, why:
//
//     QUOR_ASSERT_THAT(tiles, matchers::elements_are(1, 2, matchers::gt(2)));
//     QUOR_EXPECT_THAT(name, matchers::starts_with("tile"), "row {}", row);
//     QUOR_ASSERT_THROWS_WITH(open_map(path), std::runtime_error, matchers::has_substr("corrupt"));
//
// and their messages, each line below its form:
//
//   QUOR_ASSERT_THAT(value, matcher)
//       assertion `{value} matches {matcher}` failed
//          value: {the value}
//       expected: {what the matcher expects}
//        because: {why the value does not match; the line left out when the matcher says nothing}
//   QUOR_ASSERT_THROWS_WITH(expression, Type, matcher)
//       assertion `{expression} throws {Type} whose what() matches {matcher}` failed
//         thrown: {what it threw, or nothing}
//       expected: {what the matcher expects of what()}   (when it threw a Type)
//        because: {why not}
//
// each with a QUOR_EXPECT_... form that lets the test go on, and an optional message of its own
// after its operands, as the checks of quor/runtime/assert.hpp have. Values are shown as those
// checks show them (quor/runtime/debug.hpp); an optional as its value or `nullopt`, an expected
// as its value or `error(...)`.
//
// The matchers, in quor_harness::matchers; where a matcher takes another, a plain value stands
// for eq(value):
//   eq, ne, lt, le, gt, ge (x)      compares as QUOR_ASSERT_EQ... do (integers by value, C strings
//                                   by their text)
//   near(x, tolerance)              |value - x| <= tolerance, or equal; a NaN is near nothing
//   has_substr, starts_with, ends_with (text)   a text (std::string, std::string_view, C string)
//   matches_regex(pattern)          the whole text matches the ECMAScript regular expression
//   contains(m)                     a range with an element that matches m
//   each(m)                         a range whose every element matches m
//   elements_are(m...)              a range of as many elements, the i-th matching the i-th
//   unordered_elements_are(m...)    the same in some order: each element matched by a matcher of
//                                   its own
//   is_empty(), size_is(m)          a range's size
//   all_of(m...), any_of(m...), is_not(m)
//   is_ok(), is_ok(m)               a std::expected (quor_runtime::Result) that holds a value
//                                   (matching m)
//   is_error(), is_error(m)         one that holds an error (matching m)
//   has_value(), has_value(m)       a std::optional that holds a value (matching m)
//
// A matcher of one's own is a type with `std::string describe() const` (what it expects, as the
// `expected:` line reads: "is a square tile") and `Match match(const T& value) const` for the
// values it takes (`Match{.matches = false, .because = "its width is 3"}` when the value does not
// match).

#include <cstddef>
#include <exception>
#include <expected>
#include <optional>
#include <ranges>
#include <source_location>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "quor/runtime/assert.hpp"

namespace quor_harness {

// Whether a value matches, and when it does not, why (empty when there is nothing to add).
struct Match {
    bool matches = true;
    std::string because = {};
};

template <class M>
concept Matcher = requires(const M& matcher) {
    { matcher.describe() } -> std::convertible_to<std::string>;
};

template <class M, class T>
concept MatcherFor = Matcher<M> && requires(const M& matcher, const T& value) {
    { matcher.match(value) } -> std::convertible_to<Match>;
};

namespace matcher_detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsExpected : std::false_type {};
template <class T, class E>
struct IsExpected<std::expected<T, E>> : std::true_type {};

template <class T>
concept HasMessage = requires(const T& value) {
    { value.message() } -> std::convertible_to<std::string_view>;
};

// A value as a failure shows it.
template <class T>
std::string shown(const T& value) {
    if constexpr (IsOptional<T>::value) {
        return value ? shown(*value) : std::string("nullopt");
    } else if constexpr (IsExpected<T>::value) {
        if (!value) {
            return "error(" + shown(value.error()) + ")";
        }
        if constexpr (std::is_void_v<typename T::value_type>) {
            return "a value";
        } else {
            return shown(*value);
        }
    } else if constexpr (HasMessage<T> && !quor_runtime::HasDebugRendering<T>) {
        return quor_runtime::text_rendering(value.message());
    } else {
        return quor_runtime::debug_string(value);
    }
}

[[nodiscard]] bool matches_regex(std::string_view text, std::string_view pattern,
                                 std::string& because);
// Before compiling a regular expression where other threads may too.
void fill_the_narrowing_cache();

// The text of a std::string, std::string_view or C string; none for a null C string.
template <class T>
std::optional<std::string_view> text_of(const T& value) {
    if constexpr (quor_runtime::CString<T>) {
        return quor_runtime::c_string_text(value);
    } else {
        return std::string_view(value);
    }
}

template <class T>
concept Text = quor_runtime::CString<T> || std::convertible_to<const T&, std::string_view>;

template <class M>
auto as_matcher(M matcher);

// The matcher that a matcher's argument of type M stands for.
template <class M>
using MatcherFor = decltype(as_matcher(std::declval<M>()));

}  // namespace matcher_detail

namespace matchers {

// eq, ne, lt, le, gt, ge.
template <quor_runtime::Comparison comparison, class Expected>
struct Compares {
    Expected expected;

    [[nodiscard]] std::string describe() const {
        using enum quor_runtime::Comparison;
        constexpr std::string_view words = comparison == Equal         ? "is equal to "
                                           : comparison == NotEqual    ? "is not equal to "
                                           : comparison == Less        ? "is less than "
                                           : comparison == LessOrEqual ? "is at most "
                                           : comparison == Greater     ? "is greater than "
                                                                       : "is at least ";
        return std::string(words) + matcher_detail::shown(expected);
    }
    template <class T>
    [[nodiscard]] Match match(const T& value) const {
        if constexpr (quor_runtime::detail::ComparedAsText<T, Expected>) {
            return {quor_runtime::detail::holds<comparison>(
                quor_runtime::detail::compared_text(value),
                quor_runtime::detail::compared_text(expected))};
        } else {
            return {quor_runtime::detail::holds<comparison>(value, expected)};
        }
    }
};

template <class T>
[[nodiscard]] auto eq(T expected) {
    return Compares<quor_runtime::Comparison::Equal, T>{std::move(expected)};
}
template <class T>
[[nodiscard]] auto ne(T expected) {
    return Compares<quor_runtime::Comparison::NotEqual, T>{std::move(expected)};
}
template <class T>
[[nodiscard]] auto lt(T expected) {
    return Compares<quor_runtime::Comparison::Less, T>{std::move(expected)};
}
template <class T>
[[nodiscard]] auto le(T expected) {
    return Compares<quor_runtime::Comparison::LessOrEqual, T>{std::move(expected)};
}
template <class T>
[[nodiscard]] auto gt(T expected) {
    return Compares<quor_runtime::Comparison::Greater, T>{std::move(expected)};
}
template <class T>
[[nodiscard]] auto ge(T expected) {
    return Compares<quor_runtime::Comparison::GreaterOrEqual, T>{std::move(expected)};
}

template <class T, class Tolerance>
struct Near {
    T expected;
    Tolerance tolerance;

    [[nodiscard]] std::string describe() const {
        return "is within " + matcher_detail::shown(tolerance) + " of "
               + matcher_detail::shown(expected);
    }
    template <class V>
    [[nodiscard]] Match match(const V& value) const {
        if (quor_runtime::detail::near(value, expected, tolerance)) {
            return {};
        }
        using Common = quor_runtime::detail::NearType<V, T, Tolerance>;
        const Common difference = static_cast<Common>(value) - static_cast<Common>(expected);
        return {false, "it is " + matcher_detail::shown(difference < 0 ? -difference : difference)
                           + " away"};
    }
};

template <class T, class Tolerance>
[[nodiscard]] auto near(T expected, Tolerance tolerance) {
    return Near<T, Tolerance>{expected, tolerance};
}

enum class TextPart { Substring, Start, End };

template <TextPart part>
struct HasText {
    std::string text;

    [[nodiscard]] std::string describe() const {
        constexpr std::string_view words = part == TextPart::Substring ? "has substring "
                                           : part == TextPart::Start   ? "starts with "
                                                                       : "ends with ";
        return std::string(words) + quor_runtime::text_rendering(text);
    }
    template <matcher_detail::Text T>
    [[nodiscard]] Match match(const T& value) const {
        const std::optional<std::string_view> value_text = matcher_detail::text_of(value);
        if (!value_text) {
            return {false, "it is a null pointer"};
        }
        switch (part) {
            case TextPart::Substring: return {value_text->find(text) != std::string_view::npos};
            case TextPart::Start: return {value_text->starts_with(text)};
            case TextPart::End: return {value_text->ends_with(text)};
        }
        return {false};
    }
};

[[nodiscard]] inline HasText<TextPart::Substring> has_substr(std::string_view text) {
    return {std::string(text)};
}
[[nodiscard]] inline HasText<TextPart::Start> starts_with(std::string_view text) {
    return {std::string(text)};
}
[[nodiscard]] inline HasText<TextPart::End> ends_with(std::string_view text) {
    return {std::string(text)};
}

struct MatchesRegex {
    std::string pattern;

    [[nodiscard]] std::string describe() const {
        return "matches the regular expression " + quor_runtime::text_rendering(pattern);
    }
    template <matcher_detail::Text T>
    [[nodiscard]] Match match(const T& value) const {
        const std::optional<std::string_view> value_text = matcher_detail::text_of(value);
        if (!value_text) {
            return {false, "it is a null pointer"};
        }
        Match result;
        result.matches = matcher_detail::matches_regex(*value_text, pattern, result.because);
        return result;
    }
};

[[nodiscard]] inline MatchesRegex matches_regex(std::string_view pattern) {
    return {std::string(pattern)};
}

template <class Inner>
struct Contains {
    Inner inner;

    [[nodiscard]] std::string describe() const {
        return "contains an element that " + inner.describe();
    }
    template <std::ranges::input_range R>
    [[nodiscard]] Match match(const R& range) const {
        for (const auto& element : range) {
            if (inner.match(element).matches) {
                return {};
            }
        }
        return {false, std::ranges::empty(range) ? "it is empty" : "no element does"};
    }
};

template <class Inner>
struct Each {
    Inner inner;

    [[nodiscard]] std::string describe() const { return "every element " + inner.describe(); }
    template <std::ranges::input_range R>
    [[nodiscard]] Match match(const R& range) const {
        std::size_t index = 0;
        for (const auto& element : range) {
            Match element_match = inner.match(element);
            if (!element_match.matches) {
                std::string because =
                    "element " + std::to_string(index) + " is " + matcher_detail::shown(element);
                if (!element_match.because.empty()) {
                    because += ": " + element_match.because;
                }
                return {false, std::move(because)};
            }
            ++index;
        }
        return {};
    }
};

template <class... Inner>
struct ElementsAre {
    std::tuple<Inner...> inner;

    [[nodiscard]] std::string describe() const {
        std::string text = "has " + elements_text(sizeof...(Inner));
        std::apply(
            [&](const auto&... each) {
                std::size_t index = 0;
                ((text += (index == 0 ? ": " : ", ") + std::string("element ")
                          + std::to_string(index) + " " + each.describe(),
                  ++index),
                 ...);
            },
            inner);
        return text;
    }
    template <std::ranges::forward_range R>
    [[nodiscard]] Match match(const R& range) const {
        const auto count = static_cast<std::size_t>(std::ranges::distance(range));
        if (count != sizeof...(Inner)) {
            return {false, "it has " + elements_text(count)};
        }
        std::size_t index = 0;
        for (const auto& element : range) {
            Match found = match_at(index, element);
            if (!found.matches) {
                return found;
            }
            ++index;
        }
        return {};
    }

private:
    static std::string elements_text(std::size_t count) {
        return std::to_string(count) + (count == 1 ? " element" : " elements");
    }
    // The element at `index` against the matcher at `index`.
    template <class T>
    Match match_at(std::size_t index, const T& element) const {
        return std::apply(
            [&](const auto&... each) {
                Match found;
                std::size_t at = 0;
                (void)((at++ == index && (found = element_match(each, element, index), true))
                       || ...);
                return found;
            },
            inner);
    }

    template <class M, class T>
    static Match element_match(const M& matcher, const T& element, std::size_t index) {
        Match found = matcher.match(element);
        if (found.matches) {
            return found;
        }
        std::string because = "element " + std::to_string(index) + " is "
                              + matcher_detail::shown(element) + ", expected one that "
                              + matcher.describe();
        if (!found.because.empty()) {
            because += ": " + found.because;
        }
        return {false, std::move(because)};
    }
};

// Whether each of `count` elements can be paired with a matcher of its own, `fits[e][m]` telling
// whether element e matches matcher m; when not, why.
[[nodiscard]] Match perfect_pairing(const std::vector<std::vector<bool>>& fits,
                                    const std::vector<std::string>& element_texts,
                                    const std::vector<std::string>& matcher_texts);

template <class... Inner>
struct UnorderedElementsAre {
    std::tuple<Inner...> inner;

    [[nodiscard]] std::string describe() const {
        std::string text = "has " + std::to_string(sizeof...(Inner))
                           + (sizeof...(Inner) == 1 ? " element" : " elements")
                           + " in some order, one for each of";
        std::apply(
            [&](const auto&... each) {
                std::size_t index = 0;
                ((text += (index++ == 0 ? ": " : ", ") + each.describe()), ...);
            },
            inner);
        return text;
    }
    template <std::ranges::input_range R>
    [[nodiscard]] Match match(const R& range) const {
        std::vector<std::vector<bool>> fits;
        std::vector<std::string> element_texts;
        for (const auto& element : range) {
            std::vector<bool> row;
            std::apply(
                [&](const auto&... each) { (row.push_back(each.match(element).matches), ...); },
                inner);
            fits.push_back(std::move(row));
            element_texts.push_back(matcher_detail::shown(element));
        }
        std::vector<std::string> matcher_texts;
        std::apply([&](const auto&... each) { (matcher_texts.push_back(each.describe()), ...); },
                   inner);
        return perfect_pairing(fits, element_texts, matcher_texts);
    }
};

struct IsEmpty {
    [[nodiscard]] std::string describe() const { return "is empty"; }
    template <std::ranges::sized_range R>
    [[nodiscard]] Match match(const R& range) const {
        const auto size = std::ranges::size(range);
        if (size == 0) {
            return {};
        }
        return {false, "it has " + std::to_string(size) + (size == 1 ? " element" : " elements")};
    }
};

[[nodiscard]] inline IsEmpty is_empty() {
    return {};
}

template <class Inner>
struct SizeIs {
    Inner inner;

    [[nodiscard]] std::string describe() const { return "has a size that " + inner.describe(); }
    template <std::ranges::sized_range R>
    [[nodiscard]] Match match(const R& range) const {
        const std::size_t size = std::ranges::size(range);
        if (inner.match(size).matches) {
            return {};
        }
        return {false, "its size is " + std::to_string(size)};
    }
};

template <class... Inner>
struct AllOf {
    std::tuple<Inner...> inner;

    [[nodiscard]] std::string describe() const {
        std::string text;
        std::apply(
            [&](const auto&... each) {
                ((text += (text.empty() ? "" : " and ") + each.describe()), ...);
            },
            inner);
        return text;
    }
    template <class T>
    [[nodiscard]] Match match(const T& value) const {
        Match result;
        std::apply(
            [&](const auto&... each) {
                // The first that does not match says why; the rest are not tried.
                (void)((result = part_match(each, value), result.matches) && ...);
            },
            inner);
        return result;
    }

private:
    template <class M, class T>
    static Match part_match(const M& matcher, const T& value) {
        Match found = matcher.match(value);
        if (found.matches) {
            return found;
        }
        std::string because = "it does not satisfy: " + matcher.describe();
        if (!found.because.empty()) {
            because += ": " + found.because;
        }
        return {false, std::move(because)};
    }
};

template <class... Inner>
struct AnyOf {
    std::tuple<Inner...> inner;

    [[nodiscard]] std::string describe() const {
        std::string text;
        std::apply(
            [&](const auto&... each) {
                ((text += (text.empty() ? "" : " or ") + each.describe()), ...);
            },
            inner);
        return text;
    }
    template <class T>
    [[nodiscard]] Match match(const T& value) const {
        return {std::apply([&](const auto&... each) { return (each.match(value).matches || ...); },
                           inner)};
    }
};

template <class Inner>
struct IsNot {
    Inner inner;

    [[nodiscard]] std::string describe() const { return "not (" + inner.describe() + ")"; }
    template <class T>
    [[nodiscard]] Match match(const T& value) const {
        return {!inner.match(value).matches};
    }
};

// Holds nothing to match: is_ok(), is_error(), has_value().
struct AnyValue {
    [[nodiscard]] std::string describe() const { return ""; }
    template <class T>
    [[nodiscard]] Match match(const T&) const {
        return {};
    }
};

enum class Held { Value, Error, Optional };

template <Held held, class Inner>
struct Holds {
    Inner inner;

    [[nodiscard]] std::string describe() const {
        constexpr std::string_view words = held == Held::Value   ? "is a value"
                                           : held == Held::Error ? "is an error"
                                                                 : "has a value";
        std::string text(words);
        if constexpr (!std::is_same_v<Inner, AnyValue>) {
            text += " that " + inner.describe();
        }
        return text;
    }
    template <class T>
    [[nodiscard]] Match match(const T& holder) const {
        if constexpr (held == Held::Optional) {
            static_assert(matcher_detail::IsOptional<T>::value,
                          "has_value matches a std::optional");
            if (!holder) {
                return {false, "it is nullopt"};
            }
            return inner_match(*holder);
        } else {
            static_assert(matcher_detail::IsExpected<T>::value,
                          "is_ok and is_error match a std::expected (a quor_runtime::Result)");
            if constexpr (held == Held::Value) {
                if (!holder) {
                    return {false, "it is an error"};
                }
                if constexpr (std::is_void_v<typename T::value_type>) {
                    return {};
                } else {
                    return inner_match(*holder);
                }
            } else {
                if (holder) {
                    return {false, "it is a value"};
                }
                return inner_match(holder.error());
            }
        }
    }

private:
    template <class V>
    Match inner_match(const V& value) const {
        if constexpr (std::is_same_v<Inner, AnyValue>) {
            return {};
        } else {
            Match found = inner.match(value);
            if (found.matches) {
                return found;
            }
            std::string because = "it holds " + matcher_detail::shown(value);
            if (!found.because.empty()) {
                because += ": " + found.because;
            }
            return {false, std::move(because)};
        }
    }
};

template <class M>
[[nodiscard]] auto contains(M inner) {
    return Contains<matcher_detail::MatcherFor<M>>{matcher_detail::as_matcher(std::move(inner))};
}
template <class M>
[[nodiscard]] auto each(M inner) {
    return Each<matcher_detail::MatcherFor<M>>{matcher_detail::as_matcher(std::move(inner))};
}
template <class... M>
[[nodiscard]] auto elements_are(M... inner) {
    return ElementsAre<matcher_detail::MatcherFor<M>...>{
        {matcher_detail::as_matcher(std::move(inner))...}};
}
template <class... M>
[[nodiscard]] auto unordered_elements_are(M... inner) {
    return UnorderedElementsAre<matcher_detail::MatcherFor<M>...>{
        {matcher_detail::as_matcher(std::move(inner))...}};
}
template <class M>
[[nodiscard]] auto size_is(M inner) {
    return SizeIs<matcher_detail::MatcherFor<M>>{matcher_detail::as_matcher(std::move(inner))};
}
template <class... M>
[[nodiscard]] auto all_of(M... inner) {
    return AllOf<matcher_detail::MatcherFor<M>...>{
        {matcher_detail::as_matcher(std::move(inner))...}};
}
template <class... M>
[[nodiscard]] auto any_of(M... inner) {
    return AnyOf<matcher_detail::MatcherFor<M>...>{
        {matcher_detail::as_matcher(std::move(inner))...}};
}
template <class M>
[[nodiscard]] auto is_not(M inner) {
    return IsNot<matcher_detail::MatcherFor<M>>{matcher_detail::as_matcher(std::move(inner))};
}
[[nodiscard]] inline Holds<Held::Value, AnyValue> is_ok() {
    return {};
}
template <class M>
[[nodiscard]] auto is_ok(M inner) {
    return Holds<Held::Value, matcher_detail::MatcherFor<M>>{
        matcher_detail::as_matcher(std::move(inner))};
}
[[nodiscard]] inline Holds<Held::Error, AnyValue> is_error() {
    return {};
}
template <class M>
[[nodiscard]] auto is_error(M inner) {
    return Holds<Held::Error, matcher_detail::MatcherFor<M>>{
        matcher_detail::as_matcher(std::move(inner))};
}
[[nodiscard]] inline Holds<Held::Optional, AnyValue> has_value() {
    return {};
}
template <class M>
[[nodiscard]] auto has_value(M inner) {
    return Holds<Held::Optional, matcher_detail::MatcherFor<M>>{
        matcher_detail::as_matcher(std::move(inner))};
}

}  // namespace matchers

namespace matcher_detail {

// A matcher as it is, a C string as the text it holds, any other value as eq(value).
template <class M>
auto as_matcher(M matcher) {
    if constexpr (Matcher<M>) {
        return matcher;
    } else if constexpr (quor_runtime::CString<M>) {
        return matchers::eq(std::string(text_of(matcher).value_or("")));
    } else {
        return matchers::eq(std::move(matcher));
    }
}

}  // namespace matcher_detail

// The message of a failed QUOR_ASSERT_THAT (above): `because` left out when empty.
[[nodiscard]] std::string matcher_failure_message(std::string_view value_text,
                                                  std::string_view matcher_text,
                                                  std::string_view value, std::string_view expected,
                                                  std::string_view because,
                                                  std::string_view message);
// The message of a failed QUOR_ASSERT_THROWS_WITH: `expected` and `because` when a `Type` was
// thrown, whose what() did not match.
[[nodiscard]] std::string throws_with_failure_message(
    std::string_view expression, std::string_view type, std::string_view matcher_text,
    std::string_view thrown, std::optional<std::string_view> expected, std::string_view because,
    std::string_view message);

namespace matcher_detail {

// No message of the check's own.
struct NoMessage {
    std::string operator()() const { return {}; }
};

template <class T, class M, class OwnMessage>
void check_that(quor_runtime::OnFailure on_failure, const T& value, const M& matcher,
                std::string_view value_text, std::string_view matcher_text,
                std::source_location where, const OwnMessage& own_message) {
    const auto used = as_matcher(matcher);
    Match found = used.match(value);
    if (!found.matches) [[unlikely]] {
        quor_runtime::check_failed(
            on_failure,
            matcher_failure_message(value_text, matcher_text, shown(value), used.describe(),
                                    found.because, own_message()),
            where);
    }
}

// What an expression threw: nothing (no `error`), a `Type` (and its what(), which the exception
// that `error` keeps alive holds), or something else.
struct Thrown {
    std::exception_ptr error = nullptr;
    const char* what = nullptr;
};

// The expression runs as `action()`; an abort or a skip of the test passes through.
template <class Type, class Action>
Thrown thrown_by(Action& action) {
    try {
        try {
            action();
        } catch (const Type& error) {
            return {std::current_exception(), error.what()};
        }
    } catch (const quor_runtime::TestAbort&) {
        throw;
    } catch (const quor_runtime::TestSkip&) {
        throw;
    } catch (...) {
        return {std::current_exception()};
    }
    return {};
}

// "nothing" for no exception, else as quor_runtime::current_exception_description shows it.
[[nodiscard]] std::string thrown_description(const std::exception_ptr& error);

// Compiled once per matcher, not once per expression.
template <class M, class OwnMessage>
void judge_thrown(quor_runtime::OnFailure on_failure, const Thrown& thrown, const M& matcher,
                  std::string_view expression, std::string_view type, std::string_view matcher_text,
                  std::source_location where, const OwnMessage& own_message) {
    std::optional<std::string> expected;
    Match found;
    if (thrown.what != nullptr) {
        found = matcher.match(std::string_view(thrown.what));
        if (found.matches) {
            return;
        }
        expected = "what() that " + matcher.describe();
    }
    quor_runtime::check_failed(on_failure,
                               throws_with_failure_message(expression, type, matcher_text,
                                                           thrown_description(thrown.error),
                                                           expected, found.because, own_message()),
                               where);
}

template <class Type, class Action, class M, class OwnMessage>
void check_throws_with(quor_runtime::OnFailure on_failure, Action& action, const M& matcher,
                       std::string_view expression, std::string_view type,
                       std::string_view matcher_text, std::source_location where,
                       const OwnMessage& own_message) {
    judge_thrown(on_failure, thrown_by<Type>(action), as_matcher(matcher), expression, type,
                 matcher_text, where, own_message);
}

}  // namespace matcher_detail

template <class T, class M>
void check_that(quor_runtime::OnFailure on_failure, const T& value, const M& matcher,
                std::string_view value_text, std::string_view matcher_text,
                std::source_location where) {
    matcher_detail::check_that(on_failure, value, matcher, value_text, matcher_text, where,
                               matcher_detail::NoMessage{});
}

template <class T, class M, class... Args>
void check_that(quor_runtime::OnFailure on_failure, const T& value, const M& matcher,
                std::string_view value_text, std::string_view matcher_text,
                std::source_location where, fmt::format_string<Args...> format, Args&&... args) {
    matcher_detail::check_that(on_failure, value, matcher, value_text, matcher_text, where,
                               [&] { return fmt::format(format, std::forward<Args>(args)...); });
}

template <class Type, class Action, class M>
void check_throws_with(quor_runtime::OnFailure on_failure, Action&& action, const M& matcher,
                       std::string_view expression, std::string_view type,
                       std::string_view matcher_text, std::source_location where) {
    matcher_detail::check_throws_with<Type>(on_failure, action, matcher, expression, type,
                                            matcher_text, where, matcher_detail::NoMessage{});
}

template <class Type, class Action, class M, class... Args>
void check_throws_with(quor_runtime::OnFailure on_failure, Action&& action, const M& matcher,
                       std::string_view expression, std::string_view type,
                       std::string_view matcher_text, std::source_location where,
                       fmt::format_string<Args...> format, Args&&... args) {
    matcher_detail::check_throws_with<Type>(
        on_failure, action, matcher, expression, type, matcher_text, where,
        [&] { return fmt::format(format, std::forward<Args>(args)...); });
}

}  // namespace quor_harness

// The texts of the value, the expression and the matcher are taken where the check is written,
// so that they show macros unexpanded.
#define QUOR_CHECK_THAT_(on_failure, value, value_text, matcher, matcher_text, ...)       \
    ::quor_harness::check_that(::quor_runtime::OnFailure::on_failure, (value), (matcher), \
                               value_text, matcher_text,                                  \
                               ::std::source_location::current() __VA_OPT__(, ) __VA_ARGS__)
#define QUOR_CHECK_THROWS_WITH_(on_failure, expression, text, Type, type_text, matcher,      \
                                matcher_text, ...)                                           \
    ::quor_harness::check_throws_with<Type>(                                                 \
        ::quor_runtime::OnFailure::on_failure, [&] { (void)(expression); }, (matcher), text, \
        type_text, matcher_text, ::std::source_location::current() __VA_OPT__(, ) __VA_ARGS__)

#define QUOR_ASSERT_THAT(value, matcher, ...) \
    QUOR_CHECK_THAT_(Abort, value, #value, matcher, #matcher __VA_OPT__(, ) __VA_ARGS__)
#define QUOR_EXPECT_THAT(value, matcher, ...) \
    QUOR_CHECK_THAT_(Record, value, #value, matcher, #matcher __VA_OPT__(, ) __VA_ARGS__)
#define QUOR_ASSERT_THROWS_WITH(expression, Type, matcher, ...)                   \
    QUOR_CHECK_THROWS_WITH_(Abort, expression, #expression, Type, #Type, matcher, \
                            #matcher __VA_OPT__(, ) __VA_ARGS__)
#define QUOR_EXPECT_THROWS_WITH(expression, Type, matcher, ...)                    \
    QUOR_CHECK_THROWS_WITH_(Record, expression, #expression, Type, #Type, matcher, \
                            #matcher __VA_OPT__(, ) __VA_ARGS__)
