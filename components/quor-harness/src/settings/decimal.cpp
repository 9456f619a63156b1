/*
 * Builds the number one character at a time and stops at the first that is not a digit, so "+5",
 * "-1" and " 7" are refused.
 */
#include "settings/decimal.hpp"

#include <limits>

namespace quor_harness {

std::expected<std::uint64_t, std::string_view> parse_decimal(std::string_view text) {
    if (text.empty()) {
        return std::unexpected("cannot parse integer from empty string");
    }
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::unexpected("invalid digit found in string");
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, because unsigned overflow would wrap silently: after
        // 1844674407370955161 a digit 5 just fits, while a 6 lowers the limit to
        // 1844674407370955160 and is refused.
        if (value > (max - digit) / 10) {
            return std::unexpected("number too large to fit in target type");
        }
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace quor_harness
