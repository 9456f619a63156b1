// Registering a test where it is defined: the entry's name from the namespaces, its position
// from the compiler, its flags, what its entry function returns and prints, and the registry
// built and sorted at compile time.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "quor/harness/registration.hpp"
#include "quor/harness/source_position.hpp"
#include "quor/runtime/capture.hpp"
#include "quor/runtime/error.hpp"

namespace quor_registration_check {

namespace tiles {

inline constexpr std::size_t passes_line = __LINE__ + 1;
QUOR_TEST(passes) {
    return {};
}

QUOR_TEST(returns_an_error_value) {
    return quor_runtime::fail_with("no tile at ({}, {})", 3, 4);
}

QUOR_TEST(returns_a_failure_text) {
    return quor_harness::TestOutcome(std::unexpected("the tile map is corrupt"));
}

QUOR_TEST(returns_a_passing_outcome) {
    return quor_harness::TestOutcome{};
}

// An indented definition: the column is still that of the name.
// clang-format off
inline constexpr std::size_t flagged_line = __LINE__ + 1;
    QUOR_TEST_WITH(flagged, .ignore = true, .ignore_message = "needs a tile array",
                   .expected_failure = quor_harness::FailureContaining{"no tile"},
                   .compile_fail = true, .no_run = true, .kind = quor_harness::TestKind::Integration) {
        return {};
    }
// clang-format on

namespace layout {

QUOR_TEST_WITH(must_fail, .expected_failure = quor_harness::AnyFailure{}) {
    return {};
}

}  // namespace layout
}  // namespace tiles

}  // namespace quor_registration_check

namespace {

namespace tiles = quor_registration_check::tiles;
using quor_harness::TestEntry;

// Listed out of order on purpose.
constexpr auto registry = quor_harness::make_registry(
    &tiles::returns_a_passing_outcome_entry, &tiles::passes_entry, &tiles::layout::must_fail_entry,
    &tiles::returns_an_error_value_entry, &tiles::flagged_entry,
    &tiles::returns_a_failure_text_entry);
static_assert(registry.front() == &tiles::flagged_entry
                  && registry.back() == &tiles::returns_an_error_value_entry,
              "the registry is sorted when it is built");

struct Ran {
    quor_harness::TestOutcome outcome;
    std::string captured;
};

Ran run(const TestEntry& entry) {
    const auto buffer = std::make_shared<quor_runtime::CaptureBuffer>();
    const quor_runtime::ScopedCapture capture(buffer);
    auto outcome = entry.function();
    return {std::move(outcome), buffer->contents()};
}

TEST(TestRegistration, NamesATestByItsNamespacesBelowTheOutermostAndItsFunction) {
    std::vector<std::string_view> names;
    for (const TestEntry* entry : registry) {
        names.push_back(entry->name);
    }
    EXPECT_EQ(names, (std::vector<std::string_view>{
                         "tiles::flagged",
                         "tiles::layout::must_fail",
                         "tiles::passes",
                         "tiles::returns_a_failure_text",
                         "tiles::returns_a_passing_outcome",
                         "tiles::returns_an_error_value",
                     }));
    EXPECT_TRUE(quor_harness::is_sorted_by_name(registry));
}

TEST(TestRegistration, RecordsWhereTheFunctionsNameStands) {
    const std::string_view file = "components/quor-harness/tests/test_registration_test.cpp";
    struct Case {
        const TestEntry& entry;
        std::size_t line;
        std::size_t column;
    };
    // "QUOR_TEST(" at column 1, "QUOR_TEST_WITH(" indented by four.
    for (const Case& c : {Case{tiles::passes_entry, tiles::passes_line, 11},
                          Case{tiles::flagged_entry, tiles::flagged_line, 20}}) {
        SCOPED_TRACE(c.entry.name);
        EXPECT_EQ(c.entry.source_path, file);
        EXPECT_EQ(c.entry.start_line, c.line);
        EXPECT_EQ(c.entry.end_line, c.line);
        EXPECT_EQ(c.entry.start_col, c.column);
        EXPECT_EQ(c.entry.end_col - c.entry.start_col,
                  c.entry.name.substr(c.entry.name.rfind(':') + 1).size());
    }
    for (const TestEntry* entry : registry) {
        const auto checked = quor_harness::check_source_position(*entry, QUOR_SOURCE_ROOT);
        EXPECT_TRUE(checked) << checked.error();
    }
}

TEST(TestRegistration, KeepsTheFlagsGivenAndDefaultsTheRest) {
    const TestEntry& flagged = tiles::flagged_entry;
    EXPECT_TRUE(flagged.ignore);
    EXPECT_EQ(flagged.ignore_message, "needs a tile array");
    EXPECT_EQ(flagged.expected_failure,
              quor_harness::ExpectedFailure(quor_harness::FailureContaining{"no tile"}));
    EXPECT_TRUE(flagged.compile_fail);
    EXPECT_TRUE(flagged.no_run);
    EXPECT_EQ(flagged.kind, quor_harness::TestKind::Integration);

    EXPECT_EQ(tiles::layout::must_fail_entry.expected_failure,
              quor_harness::ExpectedFailure(quor_harness::AnyFailure{}));

    const TestEntry& plain = tiles::passes_entry;
    EXPECT_FALSE(plain.ignore);
    EXPECT_FALSE(plain.ignore_message.has_value());
    EXPECT_EQ(plain.expected_failure,
              quor_harness::ExpectedFailure(quor_harness::NoExpectedFailure{}));
    EXPECT_FALSE(plain.compile_fail);
    EXPECT_FALSE(plain.no_run);
    EXPECT_EQ(plain.kind, quor_harness::TestKind::Unit);
}

TEST(TestRegistration, TheEntryFunctionIsTheDefinedFunction) {
    EXPECT_EQ(tiles::passes_entry.function, &tiles::passes);
    EXPECT_EQ(tiles::flagged_entry.function, &tiles::flagged);
    EXPECT_EQ(tiles::layout::must_fail_entry.function, &tiles::layout::must_fail);
}

TEST(TestRegistration, AnErrorValueGoesThroughTheResultAdaptorAndAnOutcomeAsItIs) {
    struct Case {
        const TestEntry& entry;
        std::optional<std::string> failure;
        std::string captured;
    };
    const std::string termination =
        "the test returned a termination value with a non-zero status code (1) which indicates a "
        "failure";
    for (const Case& c : {
             Case{tiles::passes_entry, std::nullopt, ""},
             Case{tiles::returns_a_passing_outcome_entry, std::nullopt, ""},
             Case{tiles::returns_an_error_value_entry, termination, "Error: no tile at (3, 4)\n"},
             Case{tiles::returns_a_failure_text_entry, "the tile map is corrupt", ""},
         }) {
        SCOPED_TRACE(c.entry.name);
        const Ran ran = run(c.entry);
        ASSERT_EQ(ran.outcome.has_value(), !c.failure.has_value());
        if (c.failure) {
            EXPECT_EQ(ran.outcome.error(), *c.failure);
        }
        EXPECT_EQ(ran.captured, c.captured);
    }
}

}  // namespace
