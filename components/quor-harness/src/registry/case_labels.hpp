#pragma once
// The labels of a registry's cases (the rows of tables), which end the cases' names.

#include <optional>
#include <string>

#include "quor/harness/registry.hpp"

namespace quor_harness {

// Why the registry is refused, for the first case whose label cannot end a test's name; nothing
// when every label can.
[[nodiscard]] std::optional<std::string> case_label_refusal(Registry registry);

}  // namespace quor_harness
