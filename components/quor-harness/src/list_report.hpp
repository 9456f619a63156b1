#pragma once
// The --list output of the pretty and terse formats.

#include <span>
#include <string>

#include "quor-harness/src/selection.hpp"

namespace quor_harness {

// "{name}: test" per test, an empty line when there was any, "{t}, {b}".
[[nodiscard]] std::string list_text(std::span<const SelectedTest> tests);

}  // namespace quor_harness
