/*
 * Checks that the position recorded for a test frames its function's name in the source file. The
 * path's form comes first, then the numbers by themselves, and only then is the line read and
 * compared. The later steps index the line with the columns, so they rely on the earlier ones
 * having refused zero and reversed values.
 */
#include "quor/harness/source_position.hpp"

#include <cctype>
#include <fstream>

#include <fmt/format.h>

namespace quor_harness {
namespace {

// Keeps what follows the last "::", so "a::b::c" gives "c"; a name without a separator is returned
// whole.
std::string_view function_part(std::string_view name) {
    const auto separator = name.rfind("::");
    return separator == std::string_view::npos ? name : name.substr(separator + 2);
}

// The cast is needed because isalnum is undefined for negative values, which a plain char can hold
// for non-ASCII bytes.
bool is_identifier_byte(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

std::expected<std::string, std::string> line_of(const std::filesystem::path& file,
                                                std::size_t number) {
    std::ifstream stream(file);
    if (!stream) {
        return std::unexpected(fmt::format("cannot read {}", file.string()));
    }
    std::string line;
    // Lines count from 1, as in the entry, so a number of 0 would match none.
    for (std::size_t at = 1; std::getline(stream, line); ++at) {
        if (at == number) {
            return line;
        }
    }
    return std::unexpected(fmt::format("{} has no line {}", file.string(), number));
}

}  // namespace

std::expected<void, std::string> check_source_position(const TestEntry& entry,
                                                       const std::filesystem::path& root) {
    const std::filesystem::path relative(entry.source_path);
    if (relative.empty() || relative.is_absolute()) {
        return std::unexpected(
            fmt::format("{}: the source path \"{}\" is not relative to the "
                        "repository root",
                        entry.name, entry.source_path));
    }
    // A case stands at its definition's name, which its label follows.
    const std::string_view function = function_part(defined_name(entry));
    // The end column is exclusive: a name of 3 bytes at column 6 ends at column 9. Testing for a
    // reversed range first keeps the subtraction from going below zero.
    if (entry.start_line == 0 || entry.start_col == 0 || entry.end_line != entry.start_line
        || entry.end_col < entry.start_col || entry.end_col - entry.start_col != function.size()) {
        return std::unexpected(fmt::format(
            "{}: {}:{} to {}:{} is not one line holding a name of {} bytes", entry.name,
            entry.start_line, entry.start_col, entry.end_line, entry.end_col, function.size()));
    }
    const auto line = line_of(root / relative, entry.start_line);
    if (!line) {
        return std::unexpected(fmt::format("{}: {}", entry.name, line.error()));
    }
    const std::size_t begin = entry.start_col - 1;
    const std::size_t end = entry.end_col - 1;
    // The length check must come first, since substr throws when it starts past the end of the
    // line. The two neighbour checks refuse a name inside a longer one, such as `run` in `run_all`
    // or `rerun`.
    const bool stands_alone = end <= line->size()
                              && std::string_view(*line).substr(begin, function.size()) == function
                              && (begin == 0 || !is_identifier_byte((*line)[begin - 1]))
                              && (end == line->size() || !is_identifier_byte((*line)[end]));
    if (!stands_alone) {
        return std::unexpected(
            fmt::format("{}: line {} of {} does not hold `{}` at columns {} to {}: "
                        "\"{}\"",
                        entry.name, entry.start_line, entry.source_path, function, entry.start_col,
                        entry.end_col, *line));
    }
    return {};
}

}  // namespace quor_harness
