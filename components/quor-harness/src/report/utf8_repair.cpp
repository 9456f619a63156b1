#include "report/utf8_repair.hpp"

#include <cstdint>

namespace quor_harness {
namespace {

// Length of the valid sequence at the start of `bytes`, or 0 with `invalid_length` set to the
// length of the maximal prefix of a valid sequence (at least 1) to replace.
std::size_t valid_sequence_length(std::string_view bytes, std::size_t& invalid_length) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byte(0);
    invalid_length = 1;
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const bool in_range = i < bytes.size() && byte(i) >= (i == 1 ? low : 0x80)
                              && byte(i) <= (i == 1 ? high : 0xBF);
        if (!in_range) {
            invalid_length = i;
            return 0;
        }
    }
    return length;
}

}  // namespace

std::string replace_invalid_utf8(std::string_view bytes) {
    std::string result;
    result.reserve(bytes.size());
    while (!bytes.empty()) {
        std::size_t invalid_length = 0;
        if (const std::size_t length = valid_sequence_length(bytes, invalid_length)) {
            result.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
        } else {
            result.append(replacement_character);
            bytes.remove_prefix(invalid_length);
        }
    }
    return result;
}

}  // namespace quor_harness
