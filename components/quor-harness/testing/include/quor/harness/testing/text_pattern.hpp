#pragma once
// Regular expressions (ECMAScript grammar) over test output. They live in one unit of their
// own: the standard library's regex templates take long to compile, once is enough.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace quor_harness_testing {

// `text` with every match of `pattern` replaced by `format` ($1, $2 … name the groups).
[[nodiscard]] std::string replace_matches(const std::string& text, const std::string& pattern,
                                          const std::string& format);

// `text` with the first match of `pattern` replaced by `format`.
[[nodiscard]] std::string replace_first_match(const std::string& text, const std::string& pattern,
                                              const std::string& format);

// Whether `pattern` matches the whole of `text`.
[[nodiscard]] bool matches_whole(const std::string& text, const std::string& pattern);

// The first match of `pattern` in `text`: the whole match, then each group; nothing when none.
[[nodiscard]] std::optional<std::vector<std::string>> first_match(const std::string& text,
                                                                  const std::string& pattern);

// Group `group` (0: the whole match) of every match of `pattern` in `text`, in order.
[[nodiscard]] std::vector<std::string> all_matches(const std::string& text,
                                                   const std::string& pattern, std::size_t group);

}  // namespace quor_harness_testing
