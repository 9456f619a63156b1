#pragma once
// One JSON object on a line of its own (JSON Lines), built field by field. Texts are escaped as
// RFC 8259 asks, and invalid UTF-8 in them is replaced by U+FFFD.

#include <cstdint>
#include <string>
#include <string_view>

namespace quor_harness {

// `text` as a JSON string, quotes included.
[[nodiscard]] std::string json_string(std::string_view text);

class JsonLine {
public:
    JsonLine& text(std::string_view name, std::string_view value);
    JsonLine& number(std::string_view name, std::uint64_t value);
    JsonLine& boolean(std::string_view name, bool value);
    JsonLine& null(std::string_view name);
    // `json` must already be a JSON value.
    JsonLine& raw(std::string_view name, std::string_view json);

    // "{...}\n"
    [[nodiscard]] std::string line() const;

private:
    JsonLine& add(std::string_view name, std::string_view json);
    std::string fields_;
};

}  // namespace quor_harness
