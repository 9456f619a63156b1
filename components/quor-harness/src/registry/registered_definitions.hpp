#pragma once
// The order of a program's test definitions, from the pointers to them that they leave in the
// program, and the tests they stand for.

#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quor/harness/registration.hpp"

namespace quor_harness {

// The definitions that `pointers` point to, as the program holds them, one per definition and
// file (null ones skipped): in byte-wise order of full names, each definition once. Definitions
// alike in name, outermost namespace and position are one seen by several files; any other two
// of one name stay.
[[nodiscard]] std::vector<const RegisteredTest*> ordered_definitions(
    std::span<const RegisteredTest* const> pointers);

// The tests of ordered definitions: each definition's entry, or in place of a definition of cases
// a test per case, all in byte-wise order of names (two of one name side by side, in the order of
// their definitions). Owns the cases' entries and names.
class DefinedTests {
public:
    explicit DefinedTests(std::span<const RegisteredTest* const> definitions);
    DefinedTests(const DefinedTests&) = delete;
    DefinedTests& operator=(const DefinedTests&) = delete;

    [[nodiscard]] Registry entries() const { return entries_; }
    // The outermost namespace of each entry's definition, in the entries' order.
    [[nodiscard]] std::span<const std::string_view> roots() const { return roots_; }

private:
    std::deque<std::string> case_names_;
    std::deque<TestEntry> case_entries_;
    std::vector<const TestEntry*> entries_;
    std::vector<std::string_view> roots_;
};

}  // namespace quor_harness
