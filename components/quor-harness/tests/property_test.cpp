// Property tests run by the harness: the report of each planted fault, found and shrunk to its
// known minimum; the replay line of each, run as printed; the same cases on every run, thread
// count and in processes of their own; the run's property settings.
// The outputs compared here are a fixed interface: docs/report-contract.md, "The report contract".

#include "quor/harness/property.hpp"

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "quor/harness/registered_tests.hpp"
#include "quor/harness/source_position.hpp"
#include "quor/harness/testing/baseline.hpp"
#include "quor/harness/testing/harness_run.hpp"
#include "quor/harness/testing/process_run.hpp"
#include "quor/harness/testing/property_registry.hpp"
#include "quor/harness/testing/shrink_shapes.hpp"
#include "quor/harness/testing/text_pattern.hpp"
#include "quor/runtime/assert.hpp"
#include "quor/runtime/sanitizers.hpp"

// A property whose inputs are texts, alone under its root: its failing input is shown as a
// check's text is.
namespace quor_property_texts::texts {

const auto names = quor_harness::gen::element_of<std::string>({"tile", "tile\nmap", "map"});

QUOR_PROPERTY(names_are_one_line, names)(std::string name) {
    QUOR_ASSERT(name.find('\n') == std::string::npos);
    return {};
}

}  // namespace quor_property_texts::texts

namespace {

using quor_harness_testing::baseline;
using quor_harness_testing::first_match;
using quor_harness_testing::masked;
using Variables = std::map<std::string, std::string, std::less<>>;

quor_harness_testing::HarnessRun run(
    std::vector<std::string> arguments, Variables variables = {},
    quor_harness::Registry registry = quor_harness_property::property_registry()) {
    variables.emplace("QUOR_TEST_THREADS", "1");
    return quor_harness_testing::run_in_process(
        registry, {.arguments = std::move(arguments), .environment = std::move(variables)});
}

quor_harness_testing::ProcessResult run_fixture(std::vector<std::string> arguments,
                                                std::map<std::string, std::string> variables) {
    return quor_harness_testing::run_process({.program = QUOR_HARNESS_PROPERTY_FIXTURE,
                                              .arguments = std::move(arguments),
                                              .environment = std::move(variables)});
}

// Each failed test's captured output, by name, from the failures section of a pretty report.
std::map<std::string, std::string> failure_outputs(const std::string& report) {
    std::map<std::string, std::string> outputs;
    const std::string header_start = "---- ";
    const std::string header_end = " stdout ----\n";
    std::size_t at = report.find(header_start);
    while (at != std::string::npos) {
        const std::size_t name_end = report.find(header_end, at);
        const std::string name =
            report.substr(at + header_start.size(), name_end - at - header_start.size());
        const std::size_t output_start = name_end + header_end.size();
        std::size_t next = report.find("\n" + header_start, output_start);
        const std::size_t section_end = report.find("\n\nfailures:\n", output_start);
        if (next == std::string::npos || next > section_end) {
            next = section_end;
        }
        outputs[name] = report.substr(output_start, next - output_start);
        at = next == section_end ? std::string::npos : next + 1;
    }
    return outputs;
}

TEST(Property, IsRegisteredWhereItsNameStands) {
    const auto registry = quor_harness_property::property_registry();
    const auto in_processes = quor_harness_process_property::process_property_registry();
    const auto shapes = quor_harness_shrink_shapes::shrink_shapes_registry();
    EXPECT_EQ(registry.size(), 11u);
    EXPECT_EQ(in_processes.size(), 5u);
    for (const auto* tests : {&registry, &in_processes, &shapes}) {
        for (const quor_harness::TestEntry* entry : *tests) {
            const auto checked = quor_harness::check_source_position(*entry, QUOR_SOURCE_ROOT);
            EXPECT_TRUE(checked) << entry->name << ": " << (checked ? "" : checked.error());
        }
    }
}

TEST(Property, EachPlantedFaultIsFoundShrunkToItsMinimumAndReported) {
    const auto result = run({});
    const auto out = masked(result.out);
    EXPECT_EQ(out, baseline("property/every_property.pretty.txt", out));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.printed, "");
    EXPECT_EQ(result.status, 101);
}

// Failures that are hard to shrink (shrink_shapes.hpp), each found from the seed of its name
// and shrunk to the smallest case known for it.
TEST(Property, EachHardShapeShrinksToItsSmallestCase) {
    const auto result = run({}, {}, quor_harness_shrink_shapes::shrink_shapes_registry());
    const auto out = masked(result.out);
    EXPECT_EQ(out, baseline("property/shrink_shapes.pretty.txt", out));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 101);
}

// Each case in a process of its own: a crash, an exit and a hang on one value are found, and
// a crash on a repeated value is shrunk by crashing attempts to its minimum, [0, 0].
TEST(Property, ACaseThatCrashesExitsOrHangsFailsInItsOwnProcessAndTheRunGoesOn) {
    const auto result =
        run_fixture({"--test-threads", "1", "property::crashes_on_a_repeated_value",
                     "property::crashes_on_one_value", "property::exits_on_one_value",
                     "property::loops_on_one_value", "property::fails_a_check_in_its_process",
                     "property::reversing_twice_restores"},
                    {});
    std::string out = masked(result.out);
    const std::string program = QUOR_HARNESS_PROPERTY_FIXTURE;
    for (std::size_t at = out.find(program); at != std::string::npos; at = out.find(program, at)) {
        out.replace(at, program.size(), "PROGRAM");
    }
    EXPECT_EQ(out, baseline("property/cases_in_processes.pretty.txt", out));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 101);
}

TEST(Property, EachReplayLineRunAsPrintedFailsTheSameWay) {
    const auto first = run_fixture({"--test-threads", "1"}, {});
    ASSERT_EQ(first.status, 101);
    const auto outputs = failure_outputs(first.out);
    std::size_t replayed = 0;
    for (const auto& [name, output] : outputs) {
        const auto line =
            first_match(output,
                        "\nreplay: QUOR_PROPERTY_SEED=([0-9]+) QUOR_PROPERTY_CASE=([0-9]+) (\\S+) "
                        "--exact (\\S+)\n?$");
        if (!line) {
            EXPECT_EQ(name, "property::filter_keeps_too_few") << output;
            continue;
        }
        SCOPED_TRACE(name);
        EXPECT_EQ((*line)[3], QUOR_HARNESS_PROPERTY_FIXTURE);
        EXPECT_EQ((*line)[4], name);
        const auto again =
            run_fixture({"--exact", (*line)[4]},
                        {{"QUOR_PROPERTY_SEED", (*line)[1]}, {"QUOR_PROPERTY_CASE", (*line)[2]}});
        EXPECT_EQ(again.status, 101);
        EXPECT_EQ(failure_outputs(again.out), (std::map<std::string, std::string>{{name, output}}));
        ++replayed;
    }
    EXPECT_EQ(replayed, outputs.size() - 1);
}

// The properties whose cases are forked from the test's process, while other threads of the
// run go on.
const std::vector<std::string> cases_in_processes{
    "property::crashes_on_one_value", "property::exits_on_one_value",
    "property::loops_on_one_value", "property::crashes_on_a_repeated_value",
    "property::fails_a_check_in_its_process"};

TEST(Property, TheSameSeedGivesTheSameCasesOnEveryRunThreadCountAndProcess) {
    const auto expected = failure_outputs(run_fixture({"--test-threads", "1"}, {}).out);
    ASSERT_FALSE(expected.empty());
    std::vector<std::string> four_threads{"--test-threads", "4"};
    auto expected_on_four_threads = expected;
    if (QUOR_ADDRESS_SANITIZER) {
        // AddressSanitizer's allocator is not made safe for a fork while other threads allocate:
        // a forked case's process can then take seconds, hang or crash on its own.
        four_threads.emplace_back("--exact");
        for (const std::string& name : cases_in_processes) {
            four_threads.insert(four_threads.end(), {"--skip", name});
            expected_on_four_threads.erase(name);
        }
    }
    for (const auto& [arguments, variables, outputs] :
         std::vector<std::tuple<std::vector<std::string>, std::map<std::string, std::string>,
                                std::map<std::string, std::string>>>{
             {{"--test-threads", "1"}, {}, expected},
             {four_threads, {}, expected_on_four_threads},
             {{"--test-threads", "2"}, {{"QUOR_TEST_ISOLATE", "1"}}, expected},
         }) {
        SCOPED_TRACE(quor_harness_testing::shown(arguments));
        const auto result = run_fixture(arguments, variables);
        EXPECT_EQ(result.status, 101);
        EXPECT_EQ(failure_outputs(result.out), outputs);
    }
}

// A test's own process runs its property with the settings its harness read: the cases asked
// for, and one seed drawn for the whole run, not one of its own.
TEST(Property, ItsOwnProcessGetsTheSettingsOfTheRun) {
    const std::string rare = "property::fails_one_time_in_a_thousand";
    const auto counted = run_fixture(
        {"--exact", rare}, {{"QUOR_TEST_ISOLATE", "1"}, {"QUOR_PROPERTY_CASES", "10000"}});
    const auto counted_outputs = failure_outputs(counted.out);
    ASSERT_TRUE(counted_outputs.contains(rare)) << counted.out;
    EXPECT_TRUE(counted_outputs.at(rare).starts_with(
        "property failed after 533 cases and 0 shrink steps (seed 9248776110753054327)\n"));

    const auto drawn =
        run_fixture({"--test-threads", "2", "--exact", "property::distinct_values_are_counted",
                     "property::total_load_is_the_sum"},
                    {{"QUOR_TEST_ISOLATE", "1"}, {"QUOR_PROPERTY_SEED", "random"}});
    const auto outputs = failure_outputs(drawn.out);
    ASSERT_EQ(outputs.size(), 2u) << drawn.out;
    std::set<std::string> seeds;
    for (const auto& [name, output] : outputs) {
        const auto seed = first_match(output, "\\(seed ([0-9]+)\\)\n");
        ASSERT_TRUE(seed) << output;
        seeds.insert((*seed)[1]);
    }
    EXPECT_EQ(seeds.size(), 1u);
}

// The report's first line of one property under the run's settings.
std::string first_line_under(const std::string& name, Variables variables) {
    const auto outputs = failure_outputs(run({"--exact", name}, std::move(variables)).out);
    const auto found = outputs.find(name);
    if (found == outputs.end()) {
        return "passed";
    }
    return found->second.substr(0, found->second.find('\n'));
}

TEST(Property, TheRunSetsTheCasesTheSeedAndTheCaseRunFirst) {
    struct Case {
        std::string name;
        Variables variables;
        std::string first_line;
    };
    const std::string sum = "property::sum_of_range_counts_every_value";
    const std::string rare = "property::fails_one_time_in_a_thousand";
    const std::string loads = "property::total_load_is_the_sum";
    const std::vector<Case> cases{
        // Found at its first case with the seed of its name; its second case passes, its eighth
        // fails.
        {sum, {}, "property failed after 1 case and 10 shrink steps (seed 11033059713230796434)"},
        {sum,
         {{"QUOR_PROPERTY_CASE", "2"}},
         "property failed after 1 case and 10 shrink steps (seed 11033059713230796434)"},
        {sum,
         {{"QUOR_PROPERTY_CASE", "8"}},
         "property failed after 8 cases and 11 shrink steps (seed 11033059713230796434)"},
        {loads, {}, "property failed after 1 case and 10 shrink steps (seed 11742430698699443728)"},
        {loads,
         {{"QUOR_PROPERTY_CASE", "3"}},
         "property failed after 3 cases and 9 shrink steps (seed 11742430698699443728)"},
        {sum,
         {{"QUOR_PROPERTY_SEED", "5"}},
         "property failed after 1 case and 8 shrink steps (seed 5)"},
        {rare, {}, "passed"},
        {rare, {{"QUOR_PROPERTY_CASES", "3"}}, "passed"},
        {rare,
         {{"QUOR_PROPERTY_CASES", "10000"}},
         "property failed after 533 cases and 0 shrink steps (seed 9248776110753054327)"},
        // The last case that its 100 cases reach, and beyond it: found only by drawing every
        // case before it, so refused.
        {rare, {{"QUOR_PROPERTY_CASE", "200"}}, "passed"},
        {rare,
         {{"QUOR_PROPERTY_CASE", "201"}},
         "QUOR_PROPERTY_CASE is 201, but this property reaches no case beyond case 200: its 100 "
         "cases and as many discarded"},
        {sum,
         {{"QUOR_PROPERTY_CASES", "3"}, {"QUOR_PROPERTY_CASE", "18446744073709551615"}},
         "QUOR_PROPERTY_CASE is 18446744073709551615, but this property reaches no case beyond "
         "case 6: its 3 cases and as many discarded"},
        {rare,
         {{"QUOR_PROPERTY_CASES", "10000"}, {"QUOR_PROPERTY_CASE", "533"}},
         "property failed after 533 cases and 0 shrink steps (seed 9248776110753054327)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + testing::PrintToString(c.variables));
        EXPECT_EQ(first_line_under(c.name, c.variables), c.first_line);
    }
}

// Found beyond what the property's own 100 cases reach, a case is replayed with the run's count.
TEST(Property, AReplayLineBeyondThePropertysOwnCasesNamesTheRunsCount) {
    const std::string rare = "property::fails_one_time_in_a_thousand";
    const auto outputs =
        failure_outputs(run({"--exact", rare}, {{"QUOR_PROPERTY_CASES", "10000"}}).out);
    ASSERT_TRUE(outputs.contains(rare));
    const auto replay =
        first_match(outputs.at(rare),
                    "\nreplay: QUOR_PROPERTY_SEED=([0-9]+) "
                    "QUOR_PROPERTY_CASES=10000 QUOR_PROPERTY_CASE=533 \\S+ --exact");
    ASSERT_TRUE(replay) << outputs.at(rare);
    const auto again = failure_outputs(run({"--exact", rare}, {{"QUOR_PROPERTY_SEED", (*replay)[1]},
                                                               {"QUOR_PROPERTY_CASES", "10000"},
                                                               {"QUOR_PROPERTY_CASE", "533"}})
                                           .out);
    EXPECT_EQ(again, outputs);
}

TEST(Property, ARandomSeedIsShownAndReplaysTheSameMinimalCase) {
    const std::string name = "property::distinct_values_are_counted";
    const auto outputs =
        failure_outputs(run({"--exact", name}, {{"QUOR_PROPERTY_SEED", "random"}}).out);
    ASSERT_TRUE(outputs.contains(name));
    const std::string& output = outputs.at(name);
    const auto seed = first_match(output,
                                  "^property failed after [0-9]+ cases? and [0-9]+ shrink "
                                  "steps? \\(seed ([0-9]+)\\)\n");
    ASSERT_TRUE(seed) << output;
    EXPECT_NE(output.find("\ninput 1: [0, 0, 0]\n"), std::string::npos) << output;
    const auto replay = first_match(output,
                                    "\nreplay: QUOR_PROPERTY_SEED=([0-9]+) "
                                    "QUOR_PROPERTY_CASE=([0-9]+) fixture --exact (\\S+)");
    ASSERT_TRUE(replay) << output;
    EXPECT_EQ((*replay)[1], (*seed)[1]);
    const auto again =
        failure_outputs(run({"--exact", name}, {{"QUOR_PROPERTY_SEED", (*replay)[1]},
                                                {"QUOR_PROPERTY_CASE", (*replay)[2]}})
                            .out);
    EXPECT_EQ(again, outputs);
}

TEST(Property, ItsTextInputsAreShownQuotedAndEscaped) {
    const auto result = quor_harness_testing::run_in_process(
        quor_harness::registered_tests_under("quor_property_texts"), {.arguments = {}});
    const auto outputs = failure_outputs(result.out);
    ASSERT_TRUE(outputs.contains("texts::names_are_one_line")) << result.out;
    EXPECT_NE(outputs.at("texts::names_are_one_line").find("\ninput 1: \"tile\\nmap\"\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.status, 101);
}

}  // namespace
