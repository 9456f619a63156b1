#pragma once
// The order of a program's test definitions, from the records that they leave in the program.

#include <span>
#include <vector>

#include "quor/harness/registration.hpp"

namespace quor_harness {

// `records` as the program holds them, one per definition and file (null ones skipped): in
// byte-wise order of full names, each definition once. Records alike in name, outermost namespace
// and position are one definition seen by several files; any other two of one name stay.
[[nodiscard]] std::vector<const RegisteredTest*> ordered_definitions(
    std::span<const RegisteredTest* const> records);

}  // namespace quor_harness
