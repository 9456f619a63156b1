// Tests written on a fixture, a table's rows and a list's types, through the harness: listed,
// selected, run, reported in each format, sharded and run each in a process of its own as any
// test; their whole reports compared, with time figures, thread ids and source positions masked.
// A value shared by tests running at once is built once. Tables that would name two tests alike,
// or with a label that is not a name, are refused before anything runs.

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "quor/harness/registered_tests.hpp"
#include "quor/harness/source_position.hpp"
#include "quor/harness/test_cases.hpp"
#include "quor/harness/testing/baseline.hpp"
#include "quor/harness/testing/forms_registry.hpp"
#include "quor/harness/testing/harness_run.hpp"
#include "quor/harness/testing/process_run.hpp"
#include "quor/harness/testing/text_pattern.hpp"
#include "registry/registered_definitions.hpp"

// Tables that the harness refuses: two rows of one label, and labels that are not names.
namespace quor_forms_refused_twice {

// The tables to be refused stand in two namespaces, so that a test can ask for the definitions
// under one root and see that root's refusal alone.
struct Row {
    std::string_view label;
};
// Rows 0 and 2 would both be named tables::twice::a. The row "b" is valid, and serves to show that
// selecting it alone does not avoid the refusal.
constexpr Row rows_twice[] = {{"a"}, {"b"}, {"a"}};

namespace tables {
// The line of the definition just below, from which the expected message is built. The two lines
// must stay together: a line put between them would make the expected position wrong.
inline constexpr std::size_t twice_line = __LINE__ + 1;
QUOR_TEST_CASES(twice, rows_twice) {
    return {};
}
}  // namespace tables

}  // namespace quor_forms_refused_twice

namespace quor_forms_refused_labels {

// The label is the whole row: the body does not look at it, since what is tested is the refusal.
struct Row {
    std::string_view label;
};
// Five labels that are refused, for being empty or for a space, angle brackets, colons or a tab,
// and "ok", which shows that the table is otherwise sound.
constexpr Row rows_unnamed[] = {{""}, {"a b"}, {"x<int>"}, {"tile::a"}, {"tab\t"}, {"ok"}};

namespace tables {
// As above, this must stay directly over the definition, whose line it gives.
inline constexpr std::size_t unnamed_line = __LINE__ + 1;
QUOR_TEST_CASES(unnamed, rows_unnamed) {
    return {};
}
}  // namespace tables

}  // namespace quor_forms_refused_labels

namespace {

using quor_harness::TestEntry;
using quor_harness_testing::baseline;
using quor_harness_testing::masked;
using quor_harness_testing::ProcessResult;
using quor_harness_testing::replace_matches;

using Environment = std::map<std::string, std::string>;

// The forms' program: its registry is the forms registry alone, each run a fresh process.
ProcessResult run_forms(std::vector<std::string> arguments, Environment environment = {}) {
    // What a run builds or changes in its own memory is gone with its process, so runs do not
    // affect one another through it.
    return quor_harness_testing::run_process({.program = QUOR_HARNESS_FORMS_FIXTURE,
                                              .arguments = std::move(arguments),
                                              .environment = std::move(environment)});
}

// `arguments` is a copy, so shared lists such as `unstable` can be extended without being changed.
std::vector<std::string> with(std::vector<std::string> arguments,
                              const std::vector<std::string>& more) {
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// Passed together with `bootstrap` below by the runs that ask for the json or junit format.
const std::vector<std::string> unstable = {"-Z", "unstable-options"};
const Environment bootstrap = {{"QUOR_BOOTSTRAP", "1"}};

// Replaces what differs between runs or machines in a JUnit document, for instance time="0.012" by
// time="X", and then applies the general masking. A text without these attributes gets the general
// masking alone, so one function serves the four formats.
std::string masked_document(const std::string& document) {
    std::string text = replace_matches(
        document, R"(timestamp="[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}")",
        R"(timestamp="T")");
    text = replace_matches(text, R"(hostname="[^"]+")", R"(hostname="H")");
    return masked(replace_matches(text, R"(time="[0-9]+\.[0-9]{3}")", R"(time="X")"));
}

// ---- The registry: a test per case, in byte-wise order, at the definition's position.

TEST(TestForms, ATableAndATypeListAreATestPerCaseInByteWiseOrder) {
    const auto listed = run_forms({"--list"});
    EXPECT_EQ(listed.out, baseline("forms/list.txt", listed.out));
    EXPECT_EQ(listed.err, "");
    EXPECT_EQ(listed.status, 0);

    const auto json = run_forms(with(unstable, {"--format", "json", "--list"}), bootstrap);
    EXPECT_EQ(json.out, baseline("forms/list.json.txt", json.out));
    EXPECT_EQ(json.status, 0);

    // The same forms registry, linked into this test program, so that its entries can be checked
    // against the sources directly and not just through the printed list.
    const quor_harness::Registry registry = quor_harness_forms::forms_registry();
    EXPECT_TRUE(quor_harness::is_sorted_by_name(registry));
    for (const TestEntry* entry : registry) {
        const auto checked = quor_harness::check_source_position(*entry, QUOR_SOURCE_ROOT);
        EXPECT_TRUE(checked) << checked.error();
    }
}

// Definitions as the program holds them, some of cases whose labels come out of order.
std::size_t three() {
    return 3;
}
// The labels are in the reverse of byte-wise order: case 0 is "wide" and sorts last, case 2 is
// "a_b" and sorts first. A case's index can thus not be mistaken for its place in the sorted list.
// `at` throws for an index past the table.
std::string_view shape_label(std::size_t index) {
    constexpr std::array<std::string_view, 3> labels{"wide", "b", "a_b"};
    return labels.at(index);
}
quor_harness::TestOutcome shape_run(std::size_t) {
    return {};
}
constexpr quor_harness::TestCases shape_cases{
    .count = &three, .label = &shape_label, .run = &shape_run};
// A definition without cases. It shares `shape_label`, which has a label for index 0, so a case
// made in spite of the zero count would show up as t::z::wide.
std::size_t none() {
    return 0;
}
constexpr quor_harness::TestCases no_cases{
    .count = &none, .label = &shape_label, .run = &shape_run};

// Makes a definition at a fixed place. `end_col` is one past the name: for "t::shapes", of 9
// characters, it is 17 + 9 = 26. Without `cases` the definition is a plain test.
quor_harness::RegisteredTest defined(std::string_view root, std::string_view name,
                                     const quor_harness::TestCases* cases = nullptr) {
    return {.root = root,
            .entry = {.name = name,
                      .source_path = "t.cpp",
                      .start_line = 9,
                      .start_col = 17,
                      .end_line = 9,
                      .end_col = 17 + name.size(),
                      .kind = quor_harness::TestKind::Integration,
                      .cases = cases}};
}

TEST(TestForms, ACaseIsItsDefinitionsEntryWithItsLabelAndIndex) {
    // ':' sorts before '_': the cases of t::shapes come before t::shapes_too.
    const std::array definitions{defined("r", "t::a"), defined("r", "t::shapes", &shape_cases),
                                 defined("s", "t::shapes_too"), defined("s", "t::z", &no_cases)};
    // The pointers refer to the elements of `definitions`, which must stay in place while `tests`
    // is in use.
    std::vector<const quor_harness::RegisteredTest*> pointers;
    for (const auto& definition : definitions) {
        pointers.push_back(&definition);
    }
    const quor_harness::DefinedTests tests(pointers);
    std::vector<std::string> seen;
    // `roots()` runs parallel to `entries()`: the same index gives an entry and the root it was
    // defined under.
    for (std::size_t at = 0; at < tests.entries().size(); ++at) {
        const TestEntry& entry = *tests.entries()[at];
        // One string holds the root, name, label, index and kind of an entry, so a single
        // comparison covers them together with the order.
        seen.push_back(std::string(tests.roots()[at]) + " " + std::string(entry.name) + " ["
                       + std::string(entry.case_label) + "] " + std::to_string(entry.case_index)
                       + (entry.cases == nullptr ? " plain" : " case"));
    }
    // Four definitions give five entries: t::shapes becomes three, and t::z, with no cases, gives
    // none. The cases are sorted by label but keep their index in the table, as a_b keeps 2.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "r t::a [] 0 plain",
                        "r t::shapes::a_b [a_b] 2 case",
                        "r t::shapes::b [b] 1 case",
                        "r t::shapes::wide [wide] 0 case",
                        "s t::shapes_too [] 0 plain",
                    }));
    EXPECT_TRUE(quor_harness::is_sorted_by_name(tests.entries()));
    for (const TestEntry* entry : tests.entries()) {
        SCOPED_TRACE(entry->name);
        EXPECT_EQ(entry->source_path, "t.cpp");
        EXPECT_EQ(entry->start_line, 9U);
        EXPECT_EQ(entry->start_col, 17U);
        EXPECT_EQ(entry->kind, quor_harness::TestKind::Integration);
    }
    // Entry 1 is t::shapes::a_b, yet its end column is that of t::shapes: the position covers the
    // name written in the source, without the label.
    EXPECT_EQ(tests.entries()[1]->end_col, 17U + std::string_view("t::shapes").size());
}

// ---- Runs: every form reported in every format.

struct FormatCase {
    // `name` is part of both the baseline's file name and the GoogleTest name, so it is limited to
    // letters, digits and underscores.
    std::string name;
    std::vector<std::string> arguments;
    bool bootstrap;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

class ReportOfEveryForm : public testing::TestWithParam<FormatCase> {};

TEST_P(ReportOfEveryForm, IsWhole) {
    const FormatCase& c = GetParam();
    // One thread, so that the tests are reported in a fixed order and the whole text can be
    // compared.
    const auto result = run_forms(with({"--test-threads", "1"}, c.arguments),
                                  c.bootstrap ? bootstrap : Environment{});
    const std::string out = masked_document(result.out);
    EXPECT_EQ(out, baseline(("forms/every_form." + c.name + ".txt").c_str(), out));
    EXPECT_EQ(result.err, "");
    // The forms include tests that fail, so 101 is the right end of a whole run in any of these
    // formats.
    EXPECT_EQ(result.status, 101);
}

// The flag tells which formats need the bootstrap variable: pretty and terse run without it, json
// and junit with it and with the unstable options.
INSTANTIATE_TEST_SUITE_P(
    TestForms, ReportOfEveryForm,
    testing::Values(FormatCase{"pretty", {"--show-output"}, false},
                    FormatCase{"terse", {"-q"}, false},
                    FormatCase{"json", with(unstable, {"--format", "json"}), true},
                    FormatCase{"junit", with(unstable, {"--format", "junit"}), true}),
    [](const testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

// ---- Selection: a case alone, a definition's cases, a case skipped, a shard.

struct SelectionCase {
    // `status` is given for each case because it depends on the selection: 101 where a failing
    // test is among those selected, and 0 otherwise.
    std::string name;
    std::vector<std::string> arguments;
    Environment environment;
    int status;
};

void PrintTo(const SelectionCase& c, std::ostream* os) {
    *os << c.name;
}

class SelectedCases : public testing::TestWithParam<SelectionCase> {};

TEST_P(SelectedCases, RunAsAnyTest) {
    const SelectionCase& c = GetParam();
    const auto result = run_forms(with({"--test-threads", "1"}, c.arguments), c.environment);
    const std::string out = masked(result.out);
    EXPECT_EQ(out, baseline(("forms/selected." + c.name + ".txt").c_str(), out));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, c.status);
}

// A case is selected by its full name with `--exact`, or with its siblings by a part of the name:
// "typed::holds_a_thousand::" selects that definition's cases, of which signed_char fails, hence
// 101. Skipping "wrong" leaves out the failing row of counts_tiles, hence 0. Shard indexes count
// from 0, so index 1 of 3 is the second shard.
INSTANTIATE_TEST_SUITE_P(
    TestForms, SelectedCases,
    testing::Values(
        SelectionCase{"failing_row_alone", {"--exact", "tables::counts_tiles::wrong"}, {}, 101},
        SelectionCase{
            "one_type_and_one_fixture",
            {"--show-output", "--exact", "typed::copies::int_pair", "fixtures::steps_in_order"},
            {},
            0},
        SelectionCase{"a_definitions_cases", {"typed::holds_a_thousand::"}, {}, 101},
        SelectionCase{"rows_skipped", {"tables::", "--skip", "wrong", "--skip", "::upper"}, {}, 0},
        SelectionCase{"shard",
                      {"tables::", "typed::"},
                      {{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "1"}},
                      0}),
    [](const testing::TestParamInfo<SelectionCase>& info) { return info.param.name; });

// ---- In processes of their own: the same report; a shared value built by each process.

TEST(TestForms, EachInAProcessOfItsOwnReportsAsInProcess) {
    // The tests of shared values are left out of this comparison: a value is built once in a
    // single process but by each process that uses it when isolated, so the outputs differ. They
    // have a baseline of their own below.
    const std::vector<std::string> arguments = {"--test-threads", "1", "--skip", "shared::"};
    const auto in_process = run_forms(arguments);
    const auto isolated = run_forms(arguments, {{"QUOR_TEST_ISOLATE", "1"}});
    EXPECT_EQ(masked(isolated.out), masked(in_process.out));
    EXPECT_EQ(isolated.err, "");
    EXPECT_EQ(isolated.status, 101);
    // Every outcome is there: a fixture's failing steps, a failing row and a failing type.
    for (const std::string_view name :
         {"fixtures::set_up_returns_an_error", "fixtures::tear_down_fails_after_the_body",
          "tables::counts_tiles::wrong", "typed::holds_a_thousand::signed_char"}) {
        // Two reports that both lacked a failure would still be equal, so the failures are also
        // looked for by name.
        EXPECT_NE(isolated.out.find("test " + std::string(name) + " ... FAILED\n"),
                  std::string::npos)
            << name;
    }

    // Two readers of a value that can be built and two of one that cannot. `--show-output` brings
    // in the output of the passing readers as well, where the building shows.
    const auto shared =
        run_forms({"--test-threads", "1", "--show-output", "--exact",
                   "shared::reads_the_tile_array::a", "shared::reads_the_tile_array::b",
                   "shared::reads_the_missing_device::a", "shared::reads_the_missing_device::b"},
                  {{"QUOR_TEST_ISOLATE", "1"}});
    const std::string out = masked(shared.out);
    EXPECT_EQ(out, baseline("forms/shared.isolated.txt", out));
    EXPECT_EQ(shared.status, 101);
}

// ---- A shared value: built once by one of the tests running at once; its failure theirs alike.

std::size_t occurrences(const std::string& text, std::string_view part) {
    // The search goes on one character after the last match, so overlapping matches count too:
    // "aa" is found twice in "aaa". A part that is not there gives 0.
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(TestForms, ASharedValueIsBuiltOnceForTestsRunningAtOnce) {
    // Which test comes first to a shared value depends on the scheduling of the threads, so the
    // run is repeated to meet more than one order.
    for (int repeat = 0; repeat < 3; ++repeat) {
        const auto result = run_forms({"--test-threads", "6", "--show-output", "shared::"});
        EXPECT_EQ(result.status, 101);
        const std::string out = masked(result.out);
        // Takes the name and result from a test's line, with the reason after a comma if there is
        // one.
        std::vector<std::string> results = quor_harness_testing::all_matches(
            out, "\ntest (shared::[a-z_:]+ \\.\\.\\. [a-zA-Z]+(, [a-z ]+)?)", 1);
        // With six threads the tests finish in no fixed order. The expected list is put together
        // in byte-wise order below, so sorting the results is enough to compare them.
        std::ranges::sort(results);
        std::vector<std::string> expected;
        for (const char* reader : {"a", "b", "c", "d", "e", "f"}) {
            expected.push_back(std::string("shared::reads_the_missing_device::") + reader
                               + " ... FAILED");
        }
        for (const char* reader : {"a", "b", "c", "d", "e", "f"}) {
            expected.push_back(std::string("shared::reads_the_tile_array::") + reader + " ... ok");
        }
        for (const char* reader : {"a", "b", "c", "d", "e", "f"}) {
            expected.push_back(std::string("shared::uses_the_accelerator::") + reader
                               + " ... ignored, no accelerator on this machine");
        }
        EXPECT_EQ(results, expected) << out;
        // Six tests read the tile array, but its building prints once.
        EXPECT_EQ(occurrences(out, "building the tile array\n"), 1U) << out;
        // The attempt that fails is not repeated either: the five other readers get the failure
        // that is already there.
        EXPECT_EQ(occurrences(out, "looking for the device\n"), 1U) << out;
        // The failure, in contrast, is reported six times, once for each reader, so that no
        // reader's report depends on another's.
        EXPECT_EQ(occurrences(out,
                              "panicked at components/quor-harness/testing/src/"
                              "forms_registry.cpp:L:C:\nthe shared value could not be "
                              "built: no device at /dev/tile0\n"),
                  6U)
            << out;
    }
}

// ---- Refusals, as for two tests of one name: before anything is listed or run.

TEST(TestForms, TwoRowsOfOneLabelAreRefusedAsTwoTestsOfOneName) {
    // The column is 17 because the test's name follows the 16 characters of "QUOR_TEST_CASES(".
    const std::string position = "components/quor-harness/tests/test_forms_test.cpp:"
                                 + std::to_string(quor_forms_refused_twice::tables::twice_line)
                                 + ":17";
    // The second command line selects the valid row b alone, and must be refused like the listing:
    // the names are checked over the whole registry, before the selection.
    for (const auto& arguments : {std::vector<std::string>{"--list"},
                                  std::vector<std::string>{"--exact", "tables::twice::b"}}) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const auto result = quor_harness_testing::run_in_process(
            quor_harness::registered_tests_under("quor_forms_refused_twice"),
            {.arguments = arguments});
        // Both rows come from one definition, so the message gives the same position twice.
        EXPECT_EQ(result.err, "error: two tests are named tables::twice::a, at " + position
                                  + " and at " + position + "\n");
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.status, 101);
    }
}

TEST(TestForms, ALabelThatIsNotANameIsRefused) {
    const std::string position = "components/quor-harness/tests/test_forms_test.cpp:"
                                 + std::to_string(quor_forms_refused_labels::tables::unnamed_line)
                                 + ":17";
    const auto registry = quor_harness::registered_tests_under("quor_forms_refused_labels");
    // How the message shows each refused label: in quotes, with a tab written as a backslash and a
    // "t". These are raw strings, so the backslash is part of the expected text.
    const std::map<std::string_view, std::string> shown = {{"", R"("")"},
                                                           {"a b", R"("a b")"},
                                                           {"x<int>", R"("x<int>")"},
                                                           {"tile::a", R"("tile::a")"},
                                                           {"tab\t", R"("tab\t")"}};
    // One more than the refused labels, for "ok". An entry missing from the registry would
    // otherwise go unnoticed in the loop.
    ASSERT_EQ(registry.size(), shown.size() + 1);
    for (const TestEntry* entry : registry) {
        SCOPED_TRACE(entry->name);
        // Each entry is run as a registry of one, so that its own message is seen whatever the
        // other labels are. The registry refers to the loop variable and is used up within the
        // same step.
        const auto result = quor_harness_testing::run_in_process(quor_harness::Registry(&entry, 1),
                                                                 {.arguments = {"--list"}});
        // The valid label from the same table is listed without error, which shows that the label
        // alone causes the refusals.
        if (entry->case_label == "ok") {
            EXPECT_EQ(result.status, 0);
            continue;
        }
        EXPECT_EQ(result.err, "error: the case " + shown.at(entry->case_label)
                                  + " of tables::unnamed, at " + position
                                  + ", has a label that is not a name: a label is one or more "
                                    "ASCII letters, digits, '_', '-' and '.'\n");
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.status, 101);
    }
}

}  // namespace
