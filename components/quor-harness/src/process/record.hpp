#pragma once
// The records that a process hands back to the process that started it (a test's own process,
// a property's case), and their reading. A record is a header line, then one field after another
// in a fixed order: a word field is "{name} {value}\n", a text field "{name} {length}\n", that
// many bytes and "\n". It is written in plain appends: a formatting library there would be code
// and pages that a test's process touches for this alone. The reader refuses any field that is
// not there as asked, so that only a whole, well-formed record is read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quor_harness {

void append_word(std::string& record, std::string_view name, std::string_view value);
void append_number(std::string& record, std::string_view name, std::uint64_t value);
void append_text(std::string& record, std::string_view name, std::string_view text);

// Reads the fields of a record in order; a field that is not there as asked is nothing.
class RecordReader {
public:
    explicit RecordReader(std::string_view record) : rest_(record) {}

    [[nodiscard]] std::optional<std::string_view> word(std::string_view name);
    // A word of decimal digits that fits in 64 bits.
    [[nodiscard]] std::optional<std::uint64_t> number(std::string_view name);
    [[nodiscard]] std::optional<std::string_view> text(std::string_view name);
    // Every field has been read.
    [[nodiscard]] bool at_end() const { return rest_.empty(); }

private:
    std::string_view rest_;
};

}  // namespace quor_harness
