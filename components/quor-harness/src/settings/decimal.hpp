#pragma once
// Unsigned decimal numbers on the command line and in the environment: digits only.

#include <cstdint>
#include <expected>
#include <string_view>

namespace quor_harness {

// Errors: "cannot parse integer from empty string", "invalid digit found in string",
// "number too large to fit in target type".
[[nodiscard]] std::expected<std::uint64_t, std::string_view> parse_decimal(std::string_view text);

}  // namespace quor_harness
