#pragma once
// A table's rows as tests of their own: one body, run for each row.
//
//     struct Shape {
//         std::string_view label;
//         int rows;
//         int columns;
//     };
//     inline constexpr Shape shapes[] = {{"square", 4, 4}, {"wide", 1, 8}, {"tall", 8, 1}};
//
//     namespace quor_trivial_test::tests {
//     QUOR_TEST_CASES(packs_every_shape, shapes) {
//         QUOR_ASSERT_EQ(packed(row.rows, row.columns).size(), row.rows * row.columns);
//         return {};
//     }
//     }  // namespace quor_trivial_test::tests
//
// Each row is the test `tests::packs_every_shape::square` ..., listed, selected, run, reported,
// sharded and run in a process of its own as any test is, at the position of the table's
// registration; its body sees the row as `row`. The table is a variable (an array, std::array,
// std::vector...) of the program's lifetime, whose rows have a `label` member convertible to
// std::string_view: one or more ASCII letters, digits, '_', '-' and '.'. The program refuses to
// start, as for two tests of one name, when two rows of a table share a label or a label is not
// one of these.
//
// The table is registered once, whatever its rows: a table of 10,000 rows compiles as one test.
// The macro's name and position rules are QUOR_TEST's (registration.hpp): on one line, the name
// right after the opening parenthesis, the table after ", ".

#include <cstddef>
#include <iterator>
#include <string_view>
#include <type_traits>

#include "quor/harness/registration.hpp"
#include "quor/harness/registry.hpp"

namespace quor_harness::registration {

template <const auto& table>
using RowOf = std::remove_cvref_t<decltype(*std::data(table))>;

template <const auto& table, auto body>
struct TableCases {
    static_assert(
        requires(const RowOf<table>& row) { std::string_view(row.label); },
        "a table's rows have a `label` member, convertible to std::string_view");

    static std::size_t count() { return std::size(table); }
    static std::string_view label(std::size_t index) {
        return std::string_view(std::data(table)[index].label);
    }
    static TestOutcome run(std::size_t index) { return body(std::data(table)[index]).outcome(); }

    static constexpr TestCases cases{.count = &count, .label = &label, .run = &run};
};

}  // namespace quor_harness::registration

#define QUOR_TEST_CASES(name, table)                                                      \
    QUOR_DEFINITION_SITE_(name)                                                           \
    inline ::quor_harness::TestBodyResult name##_body(                                    \
        const ::quor_harness::registration::RowOf<table>& row);                           \
    inline constexpr ::quor_harness::TestEntry name##_entry =                             \
        ::quor_harness::registration::cases_entry_at(                                     \
            name##_site(), sizeof("QUOR_TEST_CASES(") - 1, sizeof(#name ", " #table) - 1, \
            sizeof(#name) - 1,                                                            \
            &::quor_harness::registration::TableCases<table, &name##_body>::cases);       \
    QUOR_DEFINITION_POINTER_(name)                                                        \
    inline ::quor_harness::TestBodyResult name##_body(                                    \
        [[maybe_unused]] const ::quor_harness::registration::RowOf<table>& row)
