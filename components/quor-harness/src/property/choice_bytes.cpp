/*
 * Turns choices into little-endian bytes and back; both directions take each width from
 * byte_width, which keeps them in step.
 */
#include "property/choice_bytes.hpp"

#include <algorithm>
#include <bit>

namespace quor_harness {

// Bits rounded up to whole bytes: 256 has 9 bits, so (9 + 7) / 8 gives 2.
std::size_t byte_width(std::uint64_t bound) {
    return (static_cast<std::size_t>(std::bit_width(bound)) + 7) / 8;
}

std::uint64_t ChoicesFromBytes::choice(std::uint64_t bound) {
    const std::size_t width = byte_width(bound);
    std::uint64_t value = 0;
    for (std::size_t byte = 0; byte < width; ++byte, ++next_) {
        const std::uint64_t read = next_ < bytes_.size() ? bytes_[next_] : 0;
        value |= read << (8 * byte);
    }
    if (value <= bound) {
        return value;
    }
    // With a bound of 5, a byte of 7 gives 7 % 6 = 1.
    return value % (bound + 1);  // bound + 1 does not overflow: a value above it exists
}

std::uint64_t ChoicesToBytes::choice(std::uint64_t bound) {
    // A choice past the list's end is 0, and one above the bound is lowered to it, so the value
    // fits its width.
    const std::uint64_t value = next_ < choices_.size() ? std::min(choices_[next_], bound) : 0;
    ++next_;
    const std::size_t width = byte_width(bound);
    for (std::size_t byte = 0; byte < width; ++byte) {
        bytes_.push_back(static_cast<char>((value >> (8 * byte)) & 0xff));
    }
    return value;
}

std::string ChoicesToBytes::bytes() const {
    const auto last = bytes_.find_last_not_of('\0');
    return last == std::string::npos ? std::string() : bytes_.substr(0, last + 1);
}

}  // namespace quor_harness
