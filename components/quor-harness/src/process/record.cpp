/*
 * Writes and reads back records of named fields. The append functions build on append_word, and
 * the reader's number and text on word, which moves `rest_` past each line it accepts.
 */
#include "process/record.hpp"

#include <string>

#include "settings/decimal.hpp"

namespace quor_harness {

void append_word(std::string& record, std::string_view name, std::string_view value) {
    record.append(name).append(" ").append(value).append("\n");
}

void append_number(std::string& record, std::string_view name, std::uint64_t value) {
    append_word(record, name, std::to_string(value));
}

// The length lets the text hold line ends: "a\nb" under the name out becomes "out 3\na\nb\n".
void append_text(std::string& record, std::string_view name, std::string_view text) {
    append_number(record, name, text.size());
    record.append(text).append("\n");
}

std::optional<std::string_view> RecordReader::word(std::string_view name) {
    const auto end = rest_.find('\n');
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view line = rest_.substr(0, end);
    // Two characters must follow the name, the space and some value, so an empty value is refused.
    if (!line.starts_with(name) || line.substr(name.size()).size() < 2
        || line[name.size()] != ' ') {
        return std::nullopt;
    }
    rest_.remove_prefix(end + 1);
    return line.substr(name.size() + 1);
}

std::optional<std::uint64_t> RecordReader::number(std::string_view name) {
    const auto value = word(name);
    if (!value) {
        return std::nullopt;
    }
    const auto number = parse_decimal(*value);
    return number ? std::optional(*number) : std::nullopt;
}

std::optional<std::string_view> RecordReader::text(std::string_view name) {
    const auto length = number(name);
    // Equality is refused too, since the closing line end must still follow the text. The length
    // line is already consumed by then.
    if (!length || *length >= rest_.size() || rest_[*length] != '\n') {
        return std::nullopt;
    }
    const std::string_view text = rest_.substr(0, *length);
    rest_.remove_prefix(*length + 1);
    return text;
}

}  // namespace quor_harness
