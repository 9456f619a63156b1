#pragma once
// Splits a command line into options (per the option table) and free arguments. Options and
// free arguments may come in any order; "--" ends the options. Long options take their argument
// as `--name value` or `--name=value`, short ones as `-Z value` or `-Zvalue`; short flags may be
// grouped (`-qh`).

#include <array>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "settings/option_table.hpp"

namespace quor_harness {

class ParsedOptions {
public:
    [[nodiscard]] bool present(OptionId id) const { return !values_[option_index(id)].empty(); }
    // The argument of a non-repeatable option, when given.
    [[nodiscard]] std::optional<std::string> value(OptionId id) const;
    [[nodiscard]] const std::vector<std::string>& values(OptionId id) const {
        return values_[option_index(id)];
    }
    [[nodiscard]] const std::vector<std::string>& free_arguments() const { return free_; }

    void add(OptionId id, std::string value) {
        values_[option_index(id)].push_back(std::move(value));
    }
    void add_free(std::string argument) { free_.push_back(std::move(argument)); }

private:
    std::array<std::vector<std::string>, option_count> values_;
    std::vector<std::string> free_;
};

// `arguments` excludes the program name. The error is the message without the "error: " prefix.
[[nodiscard]] std::expected<ParsedOptions, std::string> parse_options(
    std::span<const std::string> arguments);

}  // namespace quor_harness
