#pragma once
// Checks of a test. Each QUOR_ASSERT... aborts the running test at the position of the check when
// it fails; each QUOR_EXPECT... of the same form records the failure in the test's context and
// lets the test go on, which then fails when it ends (test_context.hpp). Their messages, each
// line of a message below its form, indented by four more spaces:
//
//   QUOR_ASSERT(condition)
//       assertion failed: {condition as written}
//   QUOR_ASSERT_EQ(left, right), and _NE, _LT, _LE, _GT, _GE with !=, <, <=, >, >=
//       assertion `left == right` failed
//         left: L
//        right: R
//   QUOR_ASSERT_NEAR(left, right, tolerance)
//       assertion `|left - right| <= tolerance` failed
//              left: L
//             right: R
//        difference: D
//         tolerance: T
//   QUOR_ASSERT_THROWS(expression, Type)
//       assertion `{expression} throws {Type}` failed
//        thrown: {what it threw, or nothing}
//   QUOR_ASSERT_NO_THROW(expression)
//       assertion `{expression} does not throw` failed
//        thrown: {what it threw}
//
// Values are shown as debug_string renders them (debug.hpp); what was thrown as its type's name,
// with ": " and what() for a std::exception. Each form takes an optional message after its
// operands, in fmt's syntax, formatted only when the check fails and shown after the first line:
// QUOR_ASSERT_EQ(tiles, 4, "tile {}", i) fails with "assertion `left == right` failed: tile 3"
// and the lines of the values. The lines of the open context scopes (context.hpp) follow the
// message.
//
// Two integers compare by value, whatever their types' signedness (std::cmp_equal and the like).
// A C string (debug.hpp) compares by its text with another C string, a std::string, a
// std::string_view or nullptr: as std::string_views, a null pointer equal only to another and
// ordered before every text; addresses compare as `const void*`s.
// QUOR_ASSERT_NEAR compares in the floating-point type common to its three operands, and holds
// when the operands are equal (infinities of one sign included) or lie within the tolerance; a
// NaN never does. The throwing forms let an abort or a skip of the test pass through.

#include <cmath>
#include <concepts>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "quor/runtime/context.hpp"
#include "quor/runtime/debug.hpp"
#include "quor/runtime/failure.hpp"
#include "quor/runtime/test_context.hpp"

namespace quor_runtime {

// What a failed check does: abort the test (QUOR_ASSERT...) or record the failure and go on
// (QUOR_EXPECT...).
enum class OnFailure { Abort, Record };

enum class Comparison { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual };

// The message of a check that failed: its first line ("assertion `left == right` failed", and
// ": {message}" when the check has a message of its own), then the lines of its values, as the
// table above shows them.
[[nodiscard]] std::string condition_failure_message(std::string_view condition,
                                                    std::string_view message);
[[nodiscard]] std::string comparison_failure_message(Comparison comparison, std::string_view left,
                                                     std::string_view right,
                                                     std::string_view message);
[[nodiscard]] std::string near_failure_message(std::string_view left, std::string_view right,
                                               std::string_view difference,
                                               std::string_view tolerance,
                                               std::string_view message);
[[nodiscard]] std::string throws_failure_message(std::string_view expression, std::string_view type,
                                                 std::string_view thrown, std::string_view message);
[[nodiscard]] std::string no_throw_failure_message(std::string_view expression,
                                                   std::string_view thrown,
                                                   std::string_view message);

// The exception being handled, as the throwing checks show it: "std::runtime_error: what()",
// or the name of a type that is not a std::exception. Only inside a handler.
[[nodiscard]] std::string current_exception_description();

// Aborts the test (`fail`) or records the failure (`record_failure`).
void check_failed(OnFailure on_failure, std::string_view message, std::source_location where);

// A plain assertion whose condition text is given explicitly.
inline void assert_that(bool holds, std::string_view condition_text,
                        std::source_location where = std::source_location::current()) {
    if (!holds) {
        fail(std::string("assertion failed: ").append(condition_text), where);
    }
}

namespace detail {

template <class T, class... Types>
inline constexpr bool is_one_of = (std::is_same_v<T, Types> || ...);

// bool and the character types compare as they are, not by their values as numbers.
template <class T>
concept PlainInteger =
    std::integral<T> && !is_one_of<T, bool, char, wchar_t, char8_t, char16_t, char32_t>;

template <Comparison comparison, class L, class R>
[[nodiscard]] constexpr bool holds(const L& left, const R& right) {
    if constexpr (PlainInteger<L> && PlainInteger<R>) {
        switch (comparison) {
            case Comparison::Equal: return std::cmp_equal(left, right);
            case Comparison::NotEqual: return std::cmp_not_equal(left, right);
            case Comparison::Less: return std::cmp_less(left, right);
            case Comparison::LessOrEqual: return std::cmp_less_equal(left, right);
            case Comparison::Greater: return std::cmp_greater(left, right);
            case Comparison::GreaterOrEqual: return std::cmp_greater_equal(left, right);
        }
    } else if constexpr (comparison == Comparison::Equal) {
        return static_cast<bool>(left == right);
    } else if constexpr (comparison == Comparison::NotEqual) {
        return static_cast<bool>(left != right);
    } else if constexpr (comparison == Comparison::Less) {
        return static_cast<bool>(left < right);
    } else if constexpr (comparison == Comparison::LessOrEqual) {
        return static_cast<bool>(left <= right);
    } else if constexpr (comparison == Comparison::Greater) {
        return static_cast<bool>(left > right);
    } else {
        static_assert(comparison == Comparison::GreaterOrEqual);
        return static_cast<bool>(left >= right);
    }
    return false;
}

template <class T>
concept TextOperand = CString<T> || std::is_null_pointer_v<T> || IsStringOfChar<T>::value;

template <class L, class R>
concept ComparedAsText = TextOperand<L> && TextOperand<R> &&(CString<L> || CString<R>);

// An operand of a comparison of texts: its text, or none for a null pointer.
struct ComparedText {
    std::optional<std::string_view> text;

    friend auto operator<=>(const ComparedText&, const ComparedText&) = default;
    friend bool operator==(const ComparedText&, const ComparedText&) = default;
    friend std::string debug_rendering(const ComparedText& operand) {
        return operand.text ? text_rendering(*operand.text) : std::string(null_rendering);
    }
};

template <class T>
[[nodiscard]] ComparedText compared_text(const T& operand) {
    if constexpr (CString<T>) {
        return {c_string_text(operand)};
    } else if constexpr (std::is_null_pointer_v<T>) {
        return {};
    } else {
        return {std::string_view(operand.data(), operand.size())};
    }
}

// What the expression threw, when it threw anything but a `Type` ("nothing" when it threw
// nothing); an abort or a skip of the test passes through.
template <class Type, class Action>
[[nodiscard]] std::optional<std::string> thrown_instead_of(Action& action) {
    try {
        try {
            action();
        } catch (const Type&) {
            return std::nullopt;
        }
    } catch (const TestAbort&) {
        throw;
    } catch (const TestSkip&) {
        throw;
    } catch (...) {
        return current_exception_description();
    }
    return "nothing";
}

// What the expression threw, if anything; an abort or a skip of the test passes through.
template <class Action>
[[nodiscard]] std::optional<std::string> thrown_by(Action& action) {
    try {
        action();
    } catch (const TestAbort&) {
        throw;
    } catch (const TestSkip&) {
        throw;
    } catch (...) {
        return current_exception_description();
    }
    return std::nullopt;
}

}  // namespace detail

// Each check has two forms: without a message of its own, and with one, whose format is checked
// where the check is written and formatted only when it fails.

inline void check(OnFailure on_failure, bool holds, std::string_view condition,
                  std::source_location where) {
    if (!holds) [[unlikely]] {
        check_failed(on_failure, condition_failure_message(condition, {}), where);
    }
}

template <class... Args>
void check(OnFailure on_failure, bool holds, std::string_view condition, std::source_location where,
           fmt::format_string<Args...> format, Args&&... args) {
    if (!holds) [[unlikely]] {
        check_failed(
            on_failure,
            condition_failure_message(condition, fmt::format(format, std::forward<Args>(args)...)),
            where);
    }
}

template <Comparison comparison, class L, class R>
void compare(OnFailure on_failure, const L& left, const R& right, std::source_location where) {
    if constexpr (detail::ComparedAsText<L, R>) {
        compare<comparison>(on_failure, detail::compared_text(left), detail::compared_text(right),
                            where);
    } else if (!detail::holds<comparison>(left, right)) [[unlikely]] {
        check_failed(
            on_failure,
            comparison_failure_message(comparison, debug_string(left), debug_string(right), {}),
            where);
    }
}

template <Comparison comparison, class L, class R, class... Args>
void compare(OnFailure on_failure, const L& left, const R& right, std::source_location where,
             fmt::format_string<Args...> format, Args&&... args) {
    if constexpr (detail::ComparedAsText<L, R>) {
        compare<comparison>(on_failure, detail::compared_text(left), detail::compared_text(right),
                            where, format, std::forward<Args>(args)...);
    } else if (!detail::holds<comparison>(left, right)) [[unlikely]] {
        check_failed(on_failure,
                     comparison_failure_message(comparison, debug_string(left), debug_string(right),
                                                fmt::format(format, std::forward<Args>(args)...)),
                     where);
    }
}

namespace detail {

template <class L, class R, class T>
using NearType = std::common_type_t<L, R, T>;

template <class L, class R, class T>
[[nodiscard]] bool near(const L& left, const R& right, const T& tolerance) {
    using Common = NearType<L, R, T>;
    static_assert(std::floating_point<Common>,
                  "QUOR_ASSERT_NEAR and QUOR_EXPECT_NEAR compare floating-point values; compare "
                  "integers with QUOR_ASSERT_LE on their difference");
    const auto left_value = static_cast<Common>(left);
    const auto right_value = static_cast<Common>(right);
    return left_value == right_value
           || std::abs(left_value - right_value) <= static_cast<Common>(tolerance);
}

template <class L, class R, class T>
[[nodiscard]] std::string near_failure(const L& left, const R& right, const T& tolerance,
                                       std::string_view message) {
    using Common = NearType<L, R, T>;
    const Common difference = std::abs(static_cast<Common>(left) - static_cast<Common>(right));
    return near_failure_message(debug_string(left), debug_string(right), debug_string(difference),
                                debug_string(tolerance), message);
}

}  // namespace detail

template <class L, class R, class T>
void compare_near(OnFailure on_failure, const L& left, const R& right, const T& tolerance,
                  std::source_location where) {
    if (!detail::near(left, right, tolerance)) [[unlikely]] {
        check_failed(on_failure, detail::near_failure(left, right, tolerance, {}), where);
    }
}

template <class L, class R, class T, class... Args>
void compare_near(OnFailure on_failure, const L& left, const R& right, const T& tolerance,
                  std::source_location where, fmt::format_string<Args...> format, Args&&... args) {
    if (!detail::near(left, right, tolerance)) [[unlikely]] {
        check_failed(on_failure,
                     detail::near_failure(left, right, tolerance,
                                          fmt::format(format, std::forward<Args>(args)...)),
                     where);
    }
}

// The expression runs as `action()`.
template <class Type, class Action>
void check_throws(OnFailure on_failure, Action&& action, std::string_view expression,
                  std::string_view type, std::source_location where) {
    if (const auto thrown = detail::thrown_instead_of<Type>(action)) [[unlikely]] {
        check_failed(on_failure, throws_failure_message(expression, type, *thrown, {}), where);
    }
}

template <class Type, class Action, class... Args>
void check_throws(OnFailure on_failure, Action&& action, std::string_view expression,
                  std::string_view type, std::source_location where,
                  fmt::format_string<Args...> format, Args&&... args) {
    if (const auto thrown = detail::thrown_instead_of<Type>(action)) [[unlikely]] {
        check_failed(on_failure,
                     throws_failure_message(expression, type, *thrown,
                                            fmt::format(format, std::forward<Args>(args)...)),
                     where);
    }
}

template <class Action>
void check_no_throw(OnFailure on_failure, Action&& action, std::string_view expression,
                    std::source_location where) {
    if (const auto thrown = detail::thrown_by(action)) [[unlikely]] {
        check_failed(on_failure, no_throw_failure_message(expression, *thrown, {}), where);
    }
}

template <class Action, class... Args>
void check_no_throw(OnFailure on_failure, Action&& action, std::string_view expression,
                    std::source_location where, fmt::format_string<Args...> format,
                    Args&&... args) {
    if (const auto thrown = detail::thrown_by(action)) [[unlikely]] {
        check_failed(on_failure,
                     no_throw_failure_message(expression, *thrown,
                                              fmt::format(format, std::forward<Args>(args)...)),
                     where);
    }
}

}  // namespace quor_runtime

// The texts of a condition and of an expression are taken here, where the check is written, so
// that they show macros unexpanded.
#define QUOR_CHECK_CONDITION_(on_failure, condition, text, ...)                                \
    ::quor_runtime::check(::quor_runtime::OnFailure::on_failure, static_cast<bool>(condition), \
                          text, ::std::source_location::current() __VA_OPT__(, ) __VA_ARGS__)
#define QUOR_CHECK_COMPARISON_(on_failure, comparison, left, right, ...) \
    ::quor_runtime::compare<::quor_runtime::Comparison::comparison>(     \
        ::quor_runtime::OnFailure::on_failure, (left), (right),          \
        ::std::source_location::current() __VA_OPT__(, ) __VA_ARGS__)
#define QUOR_CHECK_NEAR_(on_failure, left, right, tolerance, ...)                        \
    ::quor_runtime::compare_near(::quor_runtime::OnFailure::on_failure, (left), (right), \
                                 (tolerance),                                            \
                                 ::std::source_location::current() __VA_OPT__(, ) __VA_ARGS__)
#define QUOR_CHECK_THROWS_(on_failure, expression, Type, text, type_text, ...)               \
    ::quor_runtime::check_throws<Type>(                                                      \
        ::quor_runtime::OnFailure::on_failure, [&] { (void)(expression); }, text, type_text, \
        ::std::source_location::current() __VA_OPT__(, ) __VA_ARGS__)
#define QUOR_CHECK_NO_THROW_(on_failure, expression, text, ...)                   \
    ::quor_runtime::check_no_throw(                                               \
        ::quor_runtime::OnFailure::on_failure, [&] { (void)(expression); }, text, \
        ::std::source_location::current() __VA_OPT__(, ) __VA_ARGS__)

#define QUOR_ASSERT(condition, ...) \
    QUOR_CHECK_CONDITION_(Abort, condition, #condition __VA_OPT__(, ) __VA_ARGS__)
#define QUOR_ASSERT_EQ(left, right, ...) \
    QUOR_CHECK_COMPARISON_(Abort, Equal, left, right __VA_OPT__(, ) __VA_ARGS__)
#define QUOR_ASSERT_NE(left, right, ...) \
    QUOR_CHECK_COMPARISON_(Abort, NotEqual, left, right __VA_OPT__(, ) __VA_ARGS__)
#define QUOR_ASSERT_LT(left, right, ...) \
    QUOR_CHECK_COMPARISON_(Abort, Less, left, right __VA_OPT__(, ) __VA_ARGS__)
#define QUOR_ASSERT_LE(left, right, ...) \
    QUOR_CHECK_COMPARISON_(Abort, LessOrEqual, left, right __VA_OPT__(, ) __VA_ARGS__)
#define QUOR_ASSERT_GT(left, right, ...) \
    QUOR_CHECK_COMPARISON_(Abort, Greater, left, right __VA_OPT__(, ) __VA_ARGS__)
#define QUOR_ASSERT_GE(left, right, ...) \
    QUOR_CHECK_COMPARISON_(Abort, GreaterOrEqual, left, right __VA_OPT__(, ) __VA_ARGS__)
#define QUOR_ASSERT_NEAR(left, right, tolerance, ...) \
    QUOR_CHECK_NEAR_(Abort, left, right, tolerance __VA_OPT__(, ) __VA_ARGS__)
#define QUOR_ASSERT_THROWS(expression, Type, ...) \
    QUOR_CHECK_THROWS_(Abort, expression, Type, #expression, #Type __VA_OPT__(, ) __VA_ARGS__)
#define QUOR_ASSERT_NO_THROW(expression, ...) \
    QUOR_CHECK_NO_THROW_(Abort, expression, #expression __VA_OPT__(, ) __VA_ARGS__)

#define QUOR_EXPECT(condition, ...) \
    QUOR_CHECK_CONDITION_(Record, condition, #condition __VA_OPT__(, ) __VA_ARGS__)
#define QUOR_EXPECT_EQ(left, right, ...) \
    QUOR_CHECK_COMPARISON_(Record, Equal, left, right __VA_OPT__(, ) __VA_ARGS__)
#define QUOR_EXPECT_NE(left, right, ...) \
    QUOR_CHECK_COMPARISON_(Record, NotEqual, left, right __VA_OPT__(, ) __VA_ARGS__)
#define QUOR_EXPECT_LT(left, right, ...) \
    QUOR_CHECK_COMPARISON_(Record, Less, left, right __VA_OPT__(, ) __VA_ARGS__)
#define QUOR_EXPECT_LE(left, right, ...) \
    QUOR_CHECK_COMPARISON_(Record, LessOrEqual, left, right __VA_OPT__(, ) __VA_ARGS__)
#define QUOR_EXPECT_GT(left, right, ...) \
    QUOR_CHECK_COMPARISON_(Record, Greater, left, right __VA_OPT__(, ) __VA_ARGS__)
#define QUOR_EXPECT_GE(left, right, ...) \
    QUOR_CHECK_COMPARISON_(Record, GreaterOrEqual, left, right __VA_OPT__(, ) __VA_ARGS__)
#define QUOR_EXPECT_NEAR(left, right, tolerance, ...) \
    QUOR_CHECK_NEAR_(Record, left, right, tolerance __VA_OPT__(, ) __VA_ARGS__)
#define QUOR_EXPECT_THROWS(expression, Type, ...) \
    QUOR_CHECK_THROWS_(Record, expression, Type, #expression, #Type __VA_OPT__(, ) __VA_ARGS__)
#define QUOR_EXPECT_NO_THROW(expression, ...) \
    QUOR_CHECK_NO_THROW_(Record, expression, #expression __VA_OPT__(, ) __VA_ARGS__)
