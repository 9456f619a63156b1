#pragma once
// A warning and a critical threshold of a test's run time, as one time variable of
// environment.hpp gives them, and the defaults of each kind of test.

#include <chrono>

namespace quor_harness {

struct TimeThresholds {
    std::chrono::nanoseconds warn;
    std::chrono::nanoseconds critical;
    constexpr bool operator==(const TimeThresholds&) const = default;
};

inline constexpr TimeThresholds default_unit_thresholds{std::chrono::seconds(1),
                                                        std::chrono::seconds(2)};
inline constexpr TimeThresholds default_integration_thresholds{std::chrono::seconds(5),
                                                               std::chrono::seconds(10)};
inline constexpr TimeThresholds default_documentation_thresholds{std::chrono::seconds(5),
                                                                 std::chrono::seconds(10)};

}  // namespace quor_harness
