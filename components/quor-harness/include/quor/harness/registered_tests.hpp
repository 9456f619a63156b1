#pragma once
// The tests that a program defines with QUOR_TEST and QUOR_TEST_WITH (registration.hpp), gathered
// from the definitions themselves when first asked for: no list names them. A table's rows and a
// list's types (test_cases.hpp, typed_test.hpp) are a test each, `name::label`.
//
// A definition is part of the program when its object file is linked into the program's
// executable: a source file of the executable, or of an object library linked into it. A static
// library gives the linker only the objects that something else refers to, so a file of tests in
// one is left out; a shared library keeps its tests to itself. Neither is a place for tests.

#include <string_view>
#include <vector>

#include "quor/harness/registry.hpp"

namespace quor_harness {

// The program's tests in byte-wise order of their names, gathered once. A header of tests that
// several files include counts once. Two tests of one name (defined in two places, or under two
// outermost namespaces) are both kept, side by side, and the harness refuses to run either.
[[nodiscard]] Registry registered_tests();

// Those of the program's tests whose outermost namespace is `root`, in the same order: for a
// program that holds several registries, as the harness's own tests do.
[[nodiscard]] std::vector<const TestEntry*> registered_tests_under(std::string_view root);

}  // namespace quor_harness
