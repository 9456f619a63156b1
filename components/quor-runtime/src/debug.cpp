#include "quor/runtime/debug.hpp"

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace quor_runtime {
namespace {

// A code point decoded from UTF-8 and the bytes that encode it.
struct CodePoint {
    char32_t value;
    std::size_t length;
};

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0U) == 0x80U;
}

// The code point that starts `text`, when its bytes are well-formed UTF-8: no overlong form, no
// surrogate, nothing beyond U+10FFFF.
std::optional<CodePoint> decoded(std::string_view text) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80U) {
        return CodePoint{lead, 1};
    }
    std::size_t length = 0;
    char32_t value = 0;
    unsigned char low = 0x80U;
    unsigned char high = 0xBFU;
    if (lead >= 0xC2U && lead <= 0xDFU) {
        length = 2;
        value = lead & 0x1FU;
    } else if (lead >= 0xE0U && lead <= 0xEFU) {
        length = 3;
        value = lead & 0x0FU;
        low = lead == 0xE0U ? 0xA0U : low;
        high = lead == 0xEDU ? 0x9FU : high;
    } else if (lead >= 0xF0U && lead <= 0xF4U) {
        length = 4;
        value = lead & 0x07U;
        low = lead == 0xF0U ? 0x90U : low;
        high = lead == 0xF4U ? 0x8FU : high;
    } else {
        return std::nullopt;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return std::nullopt;
    }
    for (std::size_t at = 1; at < length; ++at) {
        if (!is_continuation(byte(at))) {
            return std::nullopt;
        }
        value = (value << 6U) | (byte(at) & 0x3FU);
    }
    return CodePoint{value, length};
}

// Characters that a terminal shows as nothing, as a plain space or as a line's end, or that
// reorder the text around them: controls, other spaces, separators, format characters.
bool is_shown_escaped(char32_t value) {
    return value < 0x20 || (value >= 0x7F && value <= 0xA0) || value == 0xAD || value == 0x61C
           || value == 0x1680 || value == 0x180E || (value >= 0x2000 && value <= 0x200F)
           || (value >= 0x2028 && value <= 0x202F) || (value >= 0x205F && value <= 0x206F)
           || value == 0x3000 || value == 0xFEFF || (value >= 0xFFF9 && value <= 0xFFFB);
}

void append_escaped(std::string& out, char32_t value) {
    switch (value) {
        case U'\0': out += "\\0"; break;
        case U'\t': out += "\\t"; break;
        case U'\n': out += "\\n"; break;
        case U'\r': out += "\\r"; break;
        default:
            fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<unsigned>(value));
    }
}

// The text between `quote`s: each byte that is not well-formed UTF-8 as \xNN, each character
// above and the backslash and quote escaped, everything else as it is. Distinct texts never give
// one rendering: every escape stands for one code point or one byte.
std::string quoted(std::string_view text, char quote) {
    std::string out;
    out.reserve(text.size() + 2);
    out += quote;
    while (!text.empty()) {
        const std::optional<CodePoint> code_point = decoded(text);
        if (!code_point) {
            fmt::format_to(std::back_inserter(out), "\\x{:02x}",
                           static_cast<unsigned char>(text.front()));
            text.remove_prefix(1);
            continue;
        }
        if (code_point->value == static_cast<char32_t>(quote) || code_point->value == U'\\') {
            out += '\\';
            out += text.front();
        } else if (is_shown_escaped(code_point->value)) {
            append_escaped(out, code_point->value);
        } else {
            out.append(text.substr(0, code_point->length));
        }
        text.remove_prefix(code_point->length);
    }
    out += quote;
    return out;
}

}  // namespace

std::string text_rendering(std::string_view text) {
    return quoted(text, '"');
}

std::string character_rendering(char character) {
    return quoted(std::string_view(&character, 1), '\'');
}

std::string integer_rendering(long long value) {
    return fmt::format("{}", value);
}

std::string integer_rendering(unsigned long long value) {
    return fmt::format("{}", value);
}

std::string floating_rendering(float value) {
    return fmt::format("{}", value);
}

std::string floating_rendering(double value) {
    return fmt::format("{}", value);
}

std::string floating_rendering(long double value) {
    return fmt::format("{}", value);
}

}  // namespace quor_runtime
