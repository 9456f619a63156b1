/*
 * Registers properties that pass generated values to a fault function, whose optional text verdict
 * turns into a pass or a failure. shrink_shapes_registry then collects the entries registered
 * under this namespace's name, so the string it passes has to follow a rename of the namespace.
 */
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quor/harness/property.hpp"
#include "quor/harness/registered_tests.hpp"
#include "quor/harness/testing/shrink_shapes.hpp"
#include "quor/runtime/error.hpp"

namespace quor_harness_shrink_shapes {
namespace {

// Only the presence of a fault counts, so an empty text would still fail the property. The text is
// moved out, which is why the parameter is taken by value.
quor_harness::PropertyBodyResult verdict(std::optional<std::string> fault) {
    if (fault) {
        return quor_runtime::fail_with(std::move(*fault));
    }
    return {};
}

}  // namespace

namespace property {

// A reference, so the properties below use short_lists itself and not a copy.
const auto& shorts = short_lists;

// Faults that one case in a few hundred shows.
constexpr quor_harness::PropertyOptions thousand_cases{.cases = 1000};

QUOR_PROPERTY(five_lists_total_under_1280, shorts, shorts, shorts, shorts, shorts)
(Shorts a, Shorts b, Shorts c, Shorts d, Shorts e) {
    return verdict(five_lists_fault(a, b, c, d, e));
}

QUOR_PROPERTY(expression_divides_by_no_zero, expressions)(Expression expression) {
    return verdict(expression_fault(expression));
}

// Same check as the property above; only the generator differs, so the two show how each one's
// expressions shrink.
QUOR_PROPERTY(hand_written_expression_divides_by_no_zero, hand_written_expressions)
(Expression expression) {
    return verdict(expression_fault(expression));
}

QUOR_PROPERTY(lists_of_lists_hold_four_values, lists_of_lists)(Lists lists) {
    return verdict(lists_of_lists_fault(lists));
}

QUOR_PROPERTY(length_first_list_stays_under_900, length_first_lists)(std::vector<int> values) {
    return verdict(length_first_fault(values));
}

QUOR_PROPERTY(list_holds_two_values, int_lists)(std::vector<int> values) {
    return verdict(three_distinct_fault(values));
}

// The _WITH form takes the options before the generators, here to set 1000 cases.
QUOR_PROPERTY_WITH(thousands_do_not_differ_by_one, thousand_cases, thousands, thousands)
(int first, int second) {
    return verdict(differ_by_one_fault(first, second));
}

QUOR_PROPERTY(ints_do_not_differ_by_little, ints, ints)(int first, int second) {
    return verdict(differ_by_little_fault(first, second));
}

QUOR_PROPERTY_WITH(ints_are_not_one_apart, thousand_cases, ints, ints)(int first, int second) {
    return verdict(one_above_fault(first, second));
}

QUOR_PROPERTY(indices_do_not_point_at_each_other, index_lists)(std::vector<int> indices) {
    return verdict(pointing_pair_fault(indices));
}

QUOR_PROPERTY(reversed_list_is_the_same, int_lists)(std::vector<int> values) {
    return verdict(reversed_fault(values));
}

}  // namespace property

quor_harness::Registry shrink_shapes_registry() {
    // Built at the first call and kept for the rest of the process, so later calls reuse the same
    // list.
    static const std::vector<const quor_harness::TestEntry*> tests =
        quor_harness::registered_tests_under("quor_harness_shrink_shapes");
    return tests;
}

}  // namespace quor_harness_shrink_shapes
