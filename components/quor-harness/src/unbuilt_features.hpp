#pragma once
// Unstable features that are accepted on the command line but not built yet.

#include <optional>
#include <string>

#include "quor-harness/src/settings.hpp"

namespace quor_harness {

// The error message for the first requested feature that is not built yet.
[[nodiscard]] std::optional<std::string> unbuilt_feature_error(const RunSettings& settings);

}  // namespace quor_harness
