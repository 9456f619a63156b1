/*
 * Compares two floating-point values by how many representable steps lie between them, and words
 * the message for a failed comparison. Both widths share the same templates, which map each value
 * to an unsigned number so that the distance is a plain subtraction.
 */
#include "quor/runtime/float_eq.hpp"

#include <bit>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

#include <fmt/format.h>

namespace quor_runtime {
namespace {

template <class Floating>
using SameSizeUnsigned = std::conditional_t<sizeof(Floating) == 4, std::uint32_t, std::uint64_t>;

// The value's bits as an unsigned number that grows with the value, from the most negative
// value to the most positive, -0 and +0 one number.
template <std::floating_point Floating>
SameSizeUnsigned<Floating> ordered_bits(Floating value) {
    using Bits = SameSizeUnsigned<Floating>;
    const auto bits = std::bit_cast<Bits>(value);
    constexpr Bits sign = Bits{1} << (sizeof(Bits) * 8 - 1);
    // For float, -0 (0x80000000) and +0 (0) both give 0x80000000. The smallest negative value,
    // 0x80000001, gives 0x7FFFFFFF and the smallest positive, 1, gives 0x80000001, so these two
    // are two steps apart.
    return (bits & sign) != 0 ? static_cast<Bits>(~bits + 1) : static_cast<Bits>(bits | sign);
}

template <std::floating_point Floating>
bool within(Floating left, Floating right) {
    // NaNs have bits too, so without this check a NaN would be zero steps from itself and pass as
    // equal.
    if (std::isnan(left) || std::isnan(right)) {
        return false;
    }
    const auto a = ordered_bits(left);
    const auto b = ordered_bits(right);
    // The smaller is taken from the larger because an unsigned difference would otherwise wrap
    // around.
    return (a > b ? a - b : b - a) <= static_cast<decltype(a)>(max_ulps_apart);
}

template <std::floating_point Floating>
std::string message_of(Floating left, Floating right, std::string_view message) {
    // Enough digits that two different values never read alike.
    constexpr int digits = std::numeric_limits<Floating>::max_digits10;
    std::string text =
        fmt::format("assertion `left == right (within {} ULPs)` failed", max_ulps_apart);
    if (!message.empty()) {
        text.append(": ").append(message);
    }
    return fmt::format("{}\n  left: {:.{}g}\n right: {:.{}g}", text, left, digits, right, digits);
}

}  // namespace

bool within_max_ulps(float left, float right) noexcept {
    return within(left, right);
}

bool within_max_ulps(double left, double right) noexcept {
    return within(left, right);
}

std::string ulps_failure_message(float left, float right, std::string_view message) {
    return message_of(left, right, message);
}

std::string ulps_failure_message(double left, double right, std::string_view message) {
    return message_of(left, right, message);
}

}  // namespace quor_runtime
