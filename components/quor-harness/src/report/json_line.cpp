/*
 * Builds a JSON object as text: the typed methods turn a value into JSON, add() appends it to the
 * fields gathered so far, and line() puts the braces round them. Fields keep the order of the
 * calls, and a repeated name is written twice.
 */
#include "report/json_line.hpp"

#include <fmt/format.h>

#include "report/utf8_repair.hpp"

namespace quor_harness {

std::string json_string(std::string_view text) {
    const std::string valid = replace_invalid_utf8(text);
    std::string json = "\"";
    // Room for the text and its two quotes; escapes may make the string grow further.
    json.reserve(valid.size() + 2);
    for (const char c : valid) {
        switch (c) {
            case '"': json += "\\\""; break;
            case '\\': json += "\\\\"; break;
            case '\b': json += "\\b"; break;
            case '\f': json += "\\f"; break;
            case '\n': json += "\\n"; break;
            case '\r': json += "\\r"; break;
            case '\t': json += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    json += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
                } else {
                    json += c;
                }
        }
    }
    json += '"';
    return json;
}

JsonLine& JsonLine::text(std::string_view name, std::string_view value) {
    return add(name, json_string(value));
}

JsonLine& JsonLine::number(std::string_view name, std::uint64_t value) {
    return add(name, fmt::format("{}", value));
}

JsonLine& JsonLine::boolean(std::string_view name, bool value) {
    return add(name, value ? "true" : "false");
}

JsonLine& JsonLine::null(std::string_view name) {
    return add(name, "null");
}

JsonLine& JsonLine::raw(std::string_view name, std::string_view json) {
    return add(name, json);
}

JsonLine& JsonLine::add(std::string_view name, std::string_view json) {
    if (!fields_.empty()) {
        fields_ += ',';
    }
    fields_ += json_string(name);
    fields_ += ':';
    fields_ += json;
    return *this;
}

std::string JsonLine::line() const {
    return "{" + fields_ + "}\n";
}

}  // namespace quor_harness
