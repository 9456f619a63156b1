// The suite's registry: its names in byte-wise order and its flags; and, for every registry of
// the project (the suite's and the harness's fixtures), the source position of each test
// function's name.

#include "main/registry.hpp"

#include <variant>

#include <gtest/gtest.h>

#include "quor/harness/source_position.hpp"
#include "quor/harness/testing/fault_registry.hpp"
#include "quor/harness/testing/fixture_registry.hpp"

namespace {

using quor_harness::TestEntry;

// A test added to the suite must also be added to this list, at its sorted place. The order
// compares bytes, so "diagnostic::" comes before "tests::", and "randomized_blas" before
// "randomized_gelu".
TEST(SuiteRegistry, NamesTheThreeTestsInByteWiseOrder) {
    const auto registry = quor_trivial_test::registry();
    std::vector<std::string_view> names;
    for (const TestEntry* entry : registry) {
        names.push_back(entry->name);
    }
    EXPECT_EQ(names, (std::vector<std::string_view>{
                         "diagnostic::tests::randomized_blas_gemm_matches_scalar_reference",
                         "diagnostic::tests::randomized_gelu_reorder_preserves_logical_coordinates",
                         "tests::randomized_binding_values_follow_logical_slice_order",
                     }));
    EXPECT_TRUE(quor_harness::is_sorted_by_name(registry));
}

TEST(SuiteRegistry, EveryEntryIsAPlainUnitTest) {
    for (const TestEntry* entry : quor_trivial_test::registry()) {
        // The checks below do not mention the entry, so the trace adds its name to a failure.
        SCOPED_TRACE(entry->name);
        EXPECT_FALSE(entry->ignore);
        EXPECT_FALSE(entry->ignore_message.has_value());
        EXPECT_TRUE(
            std::holds_alternative<quor_harness::NoExpectedFailure>(entry->expected_failure));
        EXPECT_FALSE(entry->compile_fail);
        EXPECT_FALSE(entry->no_run);
        EXPECT_EQ(entry->kind, quor_harness::TestKind::Unit);
        EXPECT_NE(entry->function, nullptr);
    }
}

TEST(EveryRegistry, EachSourcePositionIsWhereTheTestFunctionsNameStands) {
    for (const auto registry :
         {quor_trivial_test::registry(), quor_harness_fixture::fixture_registry(),
          quor_harness_fault::fault_registry()}) {
        // An empty registry would pass the loop below without a single check. This assertion ends
        // the whole test, so the registries after an empty one are not looked at.
        ASSERT_FALSE(registry.empty());
        for (const TestEntry* entry : registry) {
            const auto checked = quor_harness::check_source_position(*entry, QUOR_SOURCE_ROOT);
            // The streamed part is evaluated only when the expectation fails, so the error is read
            // only when there is one.
            EXPECT_TRUE(checked) << checked.error();
        }
    }
}

}  // namespace
