#pragma once
// A registry of tests written in each of the harness's forms besides QUOR_TEST: tests on a
// fixture, whose steps pass and fail in every way; a table's rows; a list's types; tests that
// share a value built once, which fails for some of them.

#include "quor/harness/registry.hpp"

namespace quor_harness_forms {

[[nodiscard]] quor_harness::Registry forms_registry();

}  // namespace quor_harness_forms
