#pragma once
// The text that -h/--help prints.

#include <string>
#include <string_view>

namespace quor_harness {

[[nodiscard]] std::string usage_text(std::string_view program);

}  // namespace quor_harness
