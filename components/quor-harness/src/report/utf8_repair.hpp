#pragma once
// Captured output as the report shows it: valid UTF-8, with each maximal invalid sequence
// replaced by U+FFFD.

#include <string>
#include <string_view>

namespace quor_harness {

// U+FFFD REPLACEMENT CHARACTER in UTF-8.
inline constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

[[nodiscard]] std::string replace_invalid_utf8(std::string_view bytes);

}  // namespace quor_harness
