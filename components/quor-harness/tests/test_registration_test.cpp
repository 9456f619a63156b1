// Registering a test where it is defined: the entry's name from the namespaces, its position
// from the compiler, its flags, what its entry function returns and prints; the program's tests
// gathered from their definitions alone, each once, in byte-wise order, and two tests of one name
// refused with both positions.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "quor/harness/registered_tests.hpp"
#include "quor/harness/registration.hpp"
#include "quor/harness/source_position.hpp"
#include "quor/harness/testing/process_run.hpp"
#include "quor/runtime/capture.hpp"
#include "quor/runtime/error.hpp"
#include "registry/registered_definitions.hpp"

namespace quor_registration_check {

namespace tiles {

// The macro below has to stay on the very next line, as the value is this line's number plus one.
// Even a comment put between the two would make the recorded start_line differ from it.
inline constexpr std::size_t passes_line = __LINE__ + 1;
QUOR_TEST(passes) {
    return {};
}

// What fail_with makes is an error value, not a finished outcome. The run of this entry therefore
// fails with the generic termination text, while "Error: no tile at (3, 4)" goes to the captured
// output.
QUOR_TEST(returns_an_error_value) {
    return quor_runtime::fail_with("no tile at ({}, {})", 3, 4);
}

// Already an outcome, so its text has to reach the caller unchanged and nothing may be printed for
// it.
QUOR_TEST(returns_a_failure_text) {
    return quor_harness::TestOutcome(std::unexpected("the tile map is corrupt"));
}

QUOR_TEST(returns_a_passing_outcome) {
    return quor_harness::TestOutcome{};
}

// Each field differs from what a plain QUOR_TEST gets, so a flag dropped on the way into the entry
// shows up as a default in KeepsTheFlagsGivenAndDefaultsTheRest.
constexpr quor_harness::TestFlags every_flag{
    .ignore = true,
    .ignore_message = "needs a tile array",
    .expected_failure = quor_harness::FailureContaining{"no tile"},
    .compile_fail = true,
    .no_run = true,
    .kind = quor_harness::TestKind::Integration,
    .time_limit = std::chrono::seconds(30),
    .exclusive = true,
};

// An indented definition: the column is still that of the name.
// clang-format off
inline constexpr std::size_t flagged_line = __LINE__ + 1;
    QUOR_TEST_WITH(flagged, every_flag) {
        return {};
    }
// clang-format on

namespace layout {

// As with passes_line, the definition must directly follow. Here the flags are written as a
// designated initializer inside the macro call instead of being passed as a named constant.
inline constexpr std::size_t must_fail_line = __LINE__ + 1;
QUOR_TEST_WITH(must_fail, .expected_failure = quor_harness::AnyFailure{}) {
    return {};
}

}  // namespace layout
}  // namespace tiles

}  // namespace quor_registration_check

namespace {

namespace tiles = quor_registration_check::tiles;
using quor_harness::TestEntry;

// The tests above, defined out of order on purpose.
quor_harness::Registry registry() {
    // Gathered on the first call and kept until the program ends, so the tests below work on the
    // same entries. The argument is the outermost namespace, which is why the names start at
    // "tiles::".
    static const auto tests = quor_harness::registered_tests_under("quor_registration_check");
    return tests;
}

// What one run of an entry gave: the outcome it returned and the text it wrote while captured.
struct Ran {
    quor_harness::TestOutcome outcome;
    std::string captured;
};

Ran run(const TestEntry& entry) {
    // The buffer is shared with the capture and outlives the call, so it can still be read once
    // the entry function has returned.
    const auto buffer = std::make_shared<quor_runtime::CaptureBuffer>();
    const quor_runtime::ScopedCapture capture(buffer);
    auto outcome = entry.function();
    // The contents are read after the function has run and while the capture is still in place,
    // since the capture ends only when this scope is left.
    return {std::move(outcome), buffer->contents()};
}

// The expected list is in byte-wise order, not in order of definition. '_' sorts before 'n', so
// "returns_a_failure_text" and "returns_a_passing_outcome" come before "returns_an_error_value".
TEST(TestRegistration, NamesATestByItsNamespacesBelowTheOutermostAndItsFunction) {
    std::vector<std::string_view> names;
    for (const TestEntry* entry : registry()) {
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
    EXPECT_TRUE(quor_harness::is_sorted_by_name(registry()));
}

TEST(TestRegistration, RecordsWhereTheFunctionsNameStands) {
    const std::string_view file = "components/quor-harness/tests/test_registration_test.cpp";
    struct Case {
        const TestEntry& entry;
        std::size_t line;
        // Columns count from 1. "QUOR_TEST(" is 10 characters long, so the name starts at 11;
        // "QUOR_TEST_WITH(" is 15, which gives 16, or 20 behind an indent of four.
        std::size_t column;
    };
    // "QUOR_TEST(" at column 1, "QUOR_TEST_WITH(" indented by four, and at column 1 with flags
    // written out.
    for (const Case& c :
         {Case{tiles::passes_entry, tiles::passes_line, 11},
          Case{tiles::flagged_entry, tiles::flagged_line, 20},
          Case{tiles::layout::must_fail_entry, tiles::layout::must_fail_line, 16}}) {
        SCOPED_TRACE(c.entry.name);
        // The recorded path is relative to the source root, so it does not depend on where the
        // tree is checked out.
        EXPECT_EQ(c.entry.source_path, file);
        EXPECT_EQ(c.entry.start_line, c.line);
        EXPECT_EQ(c.entry.end_line, c.line);
        EXPECT_EQ(c.entry.start_col, c.column);
        // end_col is one past the last character, so the difference is the width of the bare
        // function name. For "tiles::layout::must_fail" the part after the last ':' is
        // "must_fail", 9 characters, giving columns 16 to 25.
        EXPECT_EQ(c.entry.end_col - c.entry.start_col,
                  c.entry.name.substr(c.entry.name.rfind(':') + 1).size());
    }
    for (const TestEntry* entry : registry()) {
        // Unlike the three cases above, this goes through each gathered entry and checks its
        // position under QUOR_SOURCE_ROOT, so the tests without a line constant are covered too.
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
    EXPECT_EQ(flagged.time_limit, std::chrono::seconds(30));
    EXPECT_TRUE(flagged.exclusive);

    // Only this one flag was given, and as AnyFailure it names no text that the failure must
    // contain.
    EXPECT_EQ(tiles::layout::must_fail_entry.expected_failure,
              quor_harness::ExpectedFailure(quor_harness::AnyFailure{}));

    // The counterpart without flags: optional fields must be empty rather than hold an empty
    // string or a zero limit, and the kind falls back to Unit.
    const TestEntry& plain = tiles::passes_entry;
    EXPECT_FALSE(plain.ignore);
    EXPECT_FALSE(plain.ignore_message.has_value());
    EXPECT_EQ(plain.expected_failure,
              quor_harness::ExpectedFailure(quor_harness::NoExpectedFailure{}));
    EXPECT_FALSE(plain.compile_fail);
    EXPECT_FALSE(plain.no_run);
    EXPECT_EQ(plain.kind, quor_harness::TestKind::Unit);
    EXPECT_FALSE(plain.time_limit.has_value());
    EXPECT_FALSE(plain.exclusive);
}

// Comparing addresses shows that the entry points at the function itself and not at a wrapper
// around it, for the plain form and for both ways of giving flags.
TEST(TestRegistration, TheEntryFunctionIsTheDefinedFunction) {
    EXPECT_EQ(tiles::passes_entry.function, &tiles::passes);
    EXPECT_EQ(tiles::flagged_entry.function, &tiles::flagged);
    EXPECT_EQ(tiles::layout::must_fail_entry.function, &tiles::layout::must_fail);
}

TEST(TestRegistration, AnErrorValueGoesThroughTheResultAdaptorAndAnOutcomeAsItIs) {
    struct Case {
        const TestEntry& entry;
        // Empty means that the test passes; otherwise this is the whole failure text.
        std::optional<std::string> failure;
        std::string captured;
    };
    // The same text whatever the error value says. The details of the error are looked for in the
    // captured output instead.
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
        // The outcome holds a value exactly when no failure is expected. This must be an ASSERT,
        // because error() may be read below only when the outcome holds no value.
        ASSERT_EQ(ran.outcome.has_value(), !c.failure.has_value());
        if (c.failure) {
            EXPECT_EQ(ran.outcome.error().text, *c.failure);
            EXPECT_EQ(ran.outcome.error().kind, quor_harness::FailureKind::Error);
        }
        EXPECT_EQ(ran.captured, c.captured);
    }
}

// Pointers to definitions as a program holds them: `copies` of each definition, each copy at an
// address of its own as each file that includes a header has its own.
std::vector<std::string> ordered(
    const std::vector<std::pair<quor_harness::RegisteredTest, int>>& definitions) {
    // Each copy is allocated on its own, so its address differs from the others and stays the same
    // while the vector grows. Copies held directly in the vector would move and leave the pointers
    // dangling.
    std::vector<std::unique_ptr<quor_harness::RegisteredTest>> copies;
    std::vector<const quor_harness::RegisteredTest*> pointers;
    for (const auto& [definition, count] : definitions) {
        for (int copy = 0; copy < count; ++copy) {
            copies.push_back(std::make_unique<quor_harness::RegisteredTest>(definition));
            pointers.push_back(copies.back().get());
        }
    }
    // A null pointer among the definitions has to be dropped by ordered_definitions, since the
    // loop below dereferences each pointer it returns.
    pointers.push_back(nullptr);
    std::vector<std::string> seen;
    for (const quor_harness::RegisteredTest* definition :
         quor_harness::ordered_definitions(pointers)) {
        // Each surviving definition becomes one string of root, name and position, such as "root
        // tiles::a u.cpp:2:11", so that a mismatch can be read directly.
        const TestEntry& entry = definition->entry;
        seen.push_back(std::string(definition->root) + " " + std::string(entry.name) + " "
                       + std::string(entry.source_path) + ":" + std::to_string(entry.start_line)
                       + ":" + std::to_string(entry.start_col));
    }
    return seen;
}

// Builds a definition without a function, as only its root, name and position matter here. The
// default column 11 is where a name stands after an unindented "QUOR_TEST(".
quor_harness::RegisteredTest definition(std::string_view root, std::string_view name,
                                        std::string_view file, std::size_t line,
                                        std::size_t column = 11) {
    return {.root = root,
            .entry = {.name = name,
                      .source_path = file,
                      .start_line = line,
                      .start_col = column,
                      .end_line = line,
                      .end_col = column + 1}};
}

TEST(GatheredTests, OneDefinitionSeenByManyFilesCountsOnceAndTwoOfOneNameBothStay) {
    // ':' sorts before '_', so "tiles::a::b" comes before "tiles::a_b".
    EXPECT_EQ(ordered({{definition("root", "tiles::a_b", "t.hpp", 4), 3},
                       {definition("root", "tiles::a::b", "t.hpp", 9), 2},
                       {definition("root", "tiles::a", "u.cpp", 2), 1}}),
              (std::vector<std::string>{"root tiles::a u.cpp:2:11", "root tiles::a::b t.hpp:9:11",
                                        "root tiles::a_b t.hpp:4:11"}));
    // Each case changes one thing against "root tiles::x a.cpp:3:11": the file, the line, the
    // column or the root. Any one of them is enough to make a second definition.
    struct Case {
        std::string what;
        quor_harness::RegisteredTest second;
        std::string kept;
    };
    for (const Case& c : {
             Case{"another file", definition("root", "tiles::x", "b.cpp", 3),
                  "root tiles::x b.cpp:3:11"},
             Case{"another line", definition("root", "tiles::x", "a.cpp", 4),
                  "root tiles::x a.cpp:4:11"},
             Case{"another column", definition("root", "tiles::x", "a.cpp", 3, 12),
                  "root tiles::x a.cpp:3:12"},
             Case{"another root", definition("other", "tiles::x", "a.cpp", 3),
                  "other tiles::x a.cpp:3:11"},
         }) {
        SCOPED_TRACE(c.what);
        // Two copies of each make four pointers, of which two must remain: repeats of one
        // definition fold together, while the two that share a name do not.
        const auto seen = ordered({{definition("root", "tiles::x", "a.cpp", 3), 2}, {c.second, 2}});
        ASSERT_EQ(seen.size(), 2U);
        // Either order is accepted, because the name alone does not settle which of the two comes
        // first.
        EXPECT_TRUE(seen[0] == c.kept || seen[1] == c.kept);
        EXPECT_TRUE(seen[0] == "root tiles::x a.cpp:3:11" || seen[1] == "root tiles::x a.cpp:3:11");
    }
}

quor_harness_testing::ProcessResult run_program(const std::string& program,
                                                std::vector<std::string> arguments) {
    return quor_harness_testing::run_process(
        {.program = program, .arguments = std::move(arguments)});
}

// The fixture is a separate program, so its tests do not mix with the ones defined in this file.
// The full listing is compared, which also shows that shared::counts_once appears just once.
TEST(GatheredTests, AProgramRunsEveryTestItsFilesDefineThoughNoListNamesThem) {
    const std::string listed =
        "checks::runs_though_nothing_names_it: test\n"
        "shared::counts_once: test\n"
        "\n"
        "2 tests, 0 benchmarks\n";
    const auto list = run_program(QUOR_REGISTRATION_FIXTURE, {"--list"});
    EXPECT_EQ(list.out, listed);
    EXPECT_EQ(list.status, 0);

    // The filter "checks::" picks one of the two listed tests, hence "1 filtered out". A single
    // thread and --show-output make the passing test's own output, "ran", part of the report.
    const auto run = run_program(QUOR_REGISTRATION_FIXTURE,
                                 {"--test-threads", "1", "--show-output", "checks::"});
    EXPECT_NE(run.out.find("test checks::runs_though_nothing_names_it ... ok\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("---- checks::runs_though_nothing_names_it stdout ----\nran\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("1 passed; 0 failed; 0 ignored; 0 measured; 1 filtered out"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.status, 0);
}

// The two positions are in different files and at different columns, 15 and 11, so the message
// shows that each one comes from its own definition.
TEST(GatheredTests, TwoTestsOfOneNameAreRefusedWithBothPositionsBeforeAnythingRuns) {
    const std::string refusal =
        "error: two tests are named checks::runs_though_nothing_names_it, at "
        "components/quor-harness/tests/registration/duplicate_tests.cpp:9:15 and at "
        "components/quor-harness/tests/registration/unreferenced_tests.cpp:9:11\n";
    // Listing, running everything, and running only a test that has no double are all refused
    // alike: the check covers the whole program before any filter counts. Empty standard output
    // shows that not even a header was printed.
    for (const auto& arguments : {std::vector<std::string>{"--list"}, std::vector<std::string>{},
                                  std::vector<std::string>{"--exact", "shared::counts_once"}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const auto result = run_program(QUOR_DUPLICATE_FIXTURE, arguments);
        EXPECT_EQ(result.err, refusal);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.status, 101);
    }
}

}  // namespace
