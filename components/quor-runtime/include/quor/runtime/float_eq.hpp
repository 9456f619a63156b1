#pragma once
// Floating-point values compared by their distance in units in the last place, as a computation
// that rounds a little differently still gives the same value:
//
//   QUOR_ASSERT_FLOAT_EQ(left, right), QUOR_ASSERT_DOUBLE_EQ(left, right)
//       assertion `left == right (within 4 ULPs)` failed
//         left: L
//        right: R
//
// and their QUOR_EXPECT_... forms. The check holds when the two values, as `float`s (or
// `double`s), are at most 4 representable values apart: +0 and -0 are equal, infinities of one
// sign are equal to each other and to nothing else, a NaN is equal to nothing. The values are
// shown to full precision, so that two that differ never read alike (0.100000001 and
// 0.100000009). Each form takes an optional message of its own after its operands, as the checks
// of assert.hpp do.

#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include "quor/runtime/assert.hpp"

namespace quor_runtime {

inline constexpr int max_ulps_apart = 4;

[[nodiscard]] bool within_max_ulps(float left, float right) noexcept;
[[nodiscard]] bool within_max_ulps(double left, double right) noexcept;

// The check's message (above), the values at full precision.
[[nodiscard]] std::string ulps_failure_message(float left, float right, std::string_view message);
[[nodiscard]] std::string ulps_failure_message(double left, double right, std::string_view message);

template <class Floating>
void compare_ulps(OnFailure on_failure, Floating left, Floating right, std::source_location where) {
    if (!within_max_ulps(left, right)) [[unlikely]] {
        check_failed(on_failure, ulps_failure_message(left, right, {}), where);
    }
}

template <class Floating, class... Args>
void compare_ulps(OnFailure on_failure, Floating left, Floating right, std::source_location where,
                  fmt::format_string<Args...> format, Args&&... args) {
    if (!within_max_ulps(left, right)) [[unlikely]] {
        check_failed(
            on_failure,
            ulps_failure_message(left, right, fmt::format(format, std::forward<Args>(args)...)),
            where);
    }
}

}  // namespace quor_runtime

#define QUOR_CHECK_ULPS_(on_failure, Floating, left, right, ...)            \
    ::quor_runtime::compare_ulps<Floating>(                                 \
        ::quor_runtime::OnFailure::on_failure, static_cast<Floating>(left), \
        static_cast<Floating>(right),                                       \
        ::std::source_location::current() __VA_OPT__(, ) __VA_ARGS__)

#define QUOR_ASSERT_FLOAT_EQ(left, right, ...) \
    QUOR_CHECK_ULPS_(Abort, float, left, right __VA_OPT__(, ) __VA_ARGS__)
#define QUOR_ASSERT_DOUBLE_EQ(left, right, ...) \
    QUOR_CHECK_ULPS_(Abort, double, left, right __VA_OPT__(, ) __VA_ARGS__)
#define QUOR_EXPECT_FLOAT_EQ(left, right, ...) \
    QUOR_CHECK_ULPS_(Record, float, left, right __VA_OPT__(, ) __VA_ARGS__)
#define QUOR_EXPECT_DOUBLE_EQ(left, right, ...) \
    QUOR_CHECK_ULPS_(Record, double, left, right __VA_OPT__(, ) __VA_ARGS__)
