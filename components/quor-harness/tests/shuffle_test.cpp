// Shuffled runs: the order a seed draws, where the seed comes from, and refused seeds.
// The outputs compared here are a fixed interface: docs/report-contract.md, "The report contract".

#include <algorithm>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quor/harness/testing/fixtures.hpp"
#include "quor/harness/testing/generated_registry.hpp"
#include "quor/harness/testing/harness_run.hpp"
#include "quor/harness/testing/text_pattern.hpp"

namespace {

using quor_harness_testing::GeneratedRegistry;
using quor_harness_testing::masked;
using quor_harness_testing::unstable_run;
using Environment = std::map<std::string, std::string, std::less<>>;

using quor_harness_testing::passing;

// Runs one registry of eight passing tests under various seeds, options and variables, and
// compares the order of the result lines or the whole report. The registry is built on the first
// call and shared by every run, so tests must not depend on changing it. Its names are in sorted
// order, so sorting the names of a shuffled report gives the registry order back, which is how the
// tests show that nothing was lost or repeated. The order for seed 7 is the fixed reference; other
// orders are only compared with it or repeated.
const GeneratedRegistry& eight_tests() {
    static const GeneratedRegistry generated({{"order::a", &passing},
                                              {"order::b", &passing},
                                              {"order::c", &passing},
                                              {"order::d", &passing},
                                              {"order::e", &passing},
                                              {"order::f", &passing},
                                              {"order::g", &passing},
                                              {"order::h", &passing}});
    return generated;
}

// The names of the report lines "test {name} ... ok", in the order they came.
std::vector<std::string> order_of(const std::string& report) {
    // Takes the first group, the name. The summary "test result: ok. ..." does not match, since
    // the dots must follow the name directly.
    return quor_harness_testing::all_matches(report, R"(test (\S+) \.\.\. ok)", 1);
}

// Builds a whole report from its start line and the order of its names. The summary says 8 passed,
// so names must hold all eight tests, and the time is written in masked form, so the result can
// only be compared with masked output.
std::string report_in_order(std::string_view start, const std::vector<std::string>& names) {
    std::string report = fmt::format("\n{}\n", start);
    for (const std::string& name : names) {
        report += "test " + name + " ... ok\n";
    }
    return report + "\ntest result: ok. 8 passed; 0 failed; 0 ignored; 0 measured; "
                    "0 filtered out; finished in X.XXs\n\n";
}

// The order that seed 7 draws for eight tests, on every platform.
const std::vector<std::string> seed_7_order{"order::a", "order::d", "order::g", "order::b",
                                            "order::e", "order::f", "order::c", "order::h"};

TEST(Shuffle, ASeedGivesAFixedOrderShownInTheStartLine) {
    const auto result = unstable_run(eight_tests().registry(), {"--shuffle-seed", "7"});
    EXPECT_EQ(masked(result.out),
              report_in_order("running 8 tests (shuffle seed: 7)", seed_7_order));
    EXPECT_EQ(result.status, 0);
    // Uses the other spelling of the option and adds --shuffle, which must not replace the given
    // seed with one from the clock.
    const auto again = unstable_run(eight_tests().registry(), {"--shuffle-seed=7", "--shuffle"});
    EXPECT_EQ(masked(again.out), masked(result.out));
}

TEST(Shuffle, OtherSeedsGiveOtherOrders) {
    const auto seed_8 = unstable_run(eight_tests().registry(), {"--shuffle-seed", "8"});
    // The seed is 2^64 - 1, the largest one accepted; the next number up is among the refused
    // seeds below.
    const auto largest =
        unstable_run(eight_tests().registry(), {"--shuffle-seed", "18446744073709551615"});
    EXPECT_NE(order_of(seed_8.out), seed_7_order);
    EXPECT_NE(order_of(largest.out), seed_7_order);
    // The start line must show the seed in full as an unsigned number; as a signed one it would
    // read -1.
    EXPECT_TRUE(masked(largest.out)
                    .starts_with("\nrunning 8 tests (shuffle seed: "
                                 "18446744073709551615)\n"));
}

TEST(Shuffle, WithoutASeedDrawsOneFromTheClockAndShowsIt) {
    const auto result = unstable_run(eight_tests().registry(), {"--shuffle"});
    const auto seed =
        quor_harness_testing::first_match(result.out, R"(\(shuffle seed: ([0-9]+)\))");
    // Stops the test here when no seed was shown, because the match is dereferenced below.
    ASSERT_TRUE(seed) << result.out;
    // Running again with the seed shown repeats the order.
    const auto repeated = unstable_run(eight_tests().registry(), {"--shuffle-seed", (*seed)[1]});
    // Compares the whole masked report, so the start line must show the same seed and the tests
    // must come in the same order.
    EXPECT_EQ(masked(repeated.out), masked(result.out));
    std::vector<std::string> sorted = order_of(result.out);
    std::ranges::sort(sorted);
    // The plain run keeps the registry order, which is already sorted, so equality means that the
    // shuffled run reported each test exactly once.
    EXPECT_EQ(sorted, order_of(unstable_run(eight_tests().registry(), {}).out));
}

// Two threads may finish their tests in either order, so the names are sorted and not compared
// with the order of seed 7.
TEST(Shuffle, TwoThreadsRunEveryTestOnce) {
    const auto result =
        unstable_run(eight_tests().registry(), {"--shuffle-seed", "7", "--test-threads", "2"});
    EXPECT_TRUE(masked(result.out).starts_with("\nrunning 8 tests (shuffle seed: 7)\n"));
    std::vector<std::string> names = order_of(result.out);
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"order::a", "order::b", "order::c", "order::d",
                                               "order::e", "order::f", "order::g", "order::h"}));
    EXPECT_EQ(result.status, 0);
}

TEST(Shuffle, TheListKeepsTheRegistryOrder) {
    const auto result = unstable_run(eight_tests().registry(), {"--list", "--shuffle-seed", "7"});
    // The second line is the telling one: seed 7 also starts with order::a but would put order::d
    // next.
    EXPECT_TRUE(result.out.starts_with("order::a: test\norder::b: test\n")) << result.out;
}

// One combination of options and variables, with the beginning of the report it must lead to.
struct VariableCase {
    std::vector<std::string> arguments;
    Environment environment;
    std::string start;  // the start line; its seed is masked to S when it comes from the clock
};

// GoogleTest calls this to show the parameter: the arguments first, then each variable as
// name=value.
void PrintTo(const VariableCase& c, std::ostream* os) {
    *os << quor_harness_testing::shown(c.arguments);
    for (const auto& [name, value] : c.environment) {
        *os << " " << name << "=" << value;
    }
}

class ShuffleVariables : public testing::TestWithParam<VariableCase> {};

TEST_P(ShuffleVariables, SetTheOrderWhenTheOptionsDoNot) {
    const VariableCase& c = GetParam();
    const auto result = unstable_run(eight_tests().registry(), c.arguments, c.environment);
    // Only numbers of ten digits or more are masked, so a seed from the clock becomes S while the
    // 7 of a fixed seed stays and can be checked.
    const std::string out = quor_harness_testing::replace_matches(
        masked(result.out), R"(shuffle seed: [0-9]{10,})", "shuffle seed: S");
    const std::string expected_start = "\n" + c.start + "\n";
    EXPECT_TRUE(out.starts_with(expected_start)) << out;
    // Only the order of seed 7 is known beforehand. For the other cases the beginning of the
    // report is all that is compared.
    if (c.start.ends_with("(shuffle seed: 7)")) {
        EXPECT_EQ(order_of(result.out), seed_7_order);
    }
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 0);
}

// A seed variable is enough to shuffle, and next to QUOR_TEST_SHUFFLE=1 it supplies the seed in
// place of the clock. An empty QUOR_TEST_SHUFFLE turns shuffling on and "0" leaves it off; that
// case also expects the first result line, to show the registry order.
INSTANTIATE_TEST_SUITE_P(
    Shuffle, ShuffleVariables,
    testing::Values(
        VariableCase{{}, {{"QUOR_TEST_SHUFFLE_SEED", "7"}}, "running 8 tests (shuffle seed: 7)"},
        VariableCase{{}, {{"QUOR_TEST_SHUFFLE", "1"}}, "running 8 tests (shuffle seed: S)"},
        VariableCase{{}, {{"QUOR_TEST_SHUFFLE", ""}}, "running 8 tests (shuffle seed: S)"},
        VariableCase{{}, {{"QUOR_TEST_SHUFFLE", "0"}}, "running 8 tests\ntest order::a ... ok"},
        VariableCase{{},
                     {{"QUOR_TEST_SHUFFLE", "1"}, {"QUOR_TEST_SHUFFLE_SEED", "7"}},
                     "running 8 tests (shuffle seed: 7)"},
        // The option wins, and the variable it overrides is not read.
        VariableCase{{"--shuffle-seed", "7"},
                     {{"QUOR_TEST_SHUFFLE_SEED", "8"}},
                     "running 8 tests (shuffle seed: 7)"},
        VariableCase{{"--shuffle-seed", "7"},
                     {{"QUOR_TEST_SHUFFLE_SEED", "x"}},
                     "running 8 tests (shuffle seed: 7)"}));

TEST(ShuffleVariables, AreIgnoredWithoutTheUnstableSwitch) {
    // The seed "x" would be refused if it were read. The third case sets QUOR_BOOTSTRAP as well,
    // which has no effect here without the -Z option. One thread keeps the result lines in the
    // order of the run.
    for (const Environment& environment :
         {Environment{{"QUOR_TEST_SHUFFLE", "1"}, {"QUOR_TEST_THREADS", "1"}},
          Environment{{"QUOR_TEST_SHUFFLE_SEED", "x"}, {"QUOR_TEST_THREADS", "1"}},
          Environment{{"QUOR_TEST_SHUFFLE_SEED", "7"},
                      {"QUOR_BOOTSTRAP", "1"},
                      {"QUOR_TEST_THREADS", "1"}}}) {
        // Calls run_in_process with no arguments, so that nothing turns the unstable options on.
        const auto result = quor_harness_testing::run_in_process(
            eight_tests().registry(), {.arguments = {}, .environment = environment});
        EXPECT_EQ(
            masked(result.out),
            report_in_order("running 8 tests", {"order::a", "order::b", "order::c", "order::d",
                                                "order::e", "order::f", "order::g", "order::h"}));
        EXPECT_EQ(result.status, 0);
    }
}

// One bad seed, from an option or a variable, with the message expected between "error: " and the
// line end.
struct RefusedSeed {
    std::vector<std::string> arguments;
    Environment environment;
    std::string error;
};

void PrintTo(const RefusedSeed& c, std::ostream* os) {
    *os << quor_harness_testing::shown(c.arguments);
}

class MalformedSeed : public testing::TestWithParam<RefusedSeed> {};

TEST_P(MalformedSeed, IsRefusedBeforeAnyTestRuns) {
    const auto result =
        unstable_run(eight_tests().registry(), GetParam().arguments, GetParam().environment);
    // Not even the start line was printed, so the seed is checked before the run begins.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "error: " + GetParam().error + "\n");
    EXPECT_EQ(result.status, 101);
}

// 18446744073709551616 is one more than the largest seed accepted above. The case with --shuffle
// shows that the flag alone does not stop the seed variable from being read, and that an empty
// value is an error, unlike for QUOR_TEST_SHUFFLE.
INSTANTIATE_TEST_SUITE_P(
    Shuffle, MalformedSeed,
    testing::Values(
        RefusedSeed{{"--shuffle-seed", "-1"},
                    {},
                    "argument for --shuffle-seed must be a number (error: invalid digit found in "
                    "string)"},
        RefusedSeed{
            {"--shuffle-seed="},
            {},
            "argument for --shuffle-seed must be a number (error: cannot parse integer from "
            "empty string)"},
        RefusedSeed{{"--shuffle-seed", "18446744073709551616"},
                    {},
                    "argument for --shuffle-seed must be a number (error: number too large to fit "
                    "in target type)"},
        RefusedSeed{
            {},
            {{"QUOR_TEST_SHUFFLE_SEED", "seven"}},
            "QUOR_TEST_SHUFFLE_SEED is \"seven\", but it should be a number (error: invalid "
            "digit found in string)"},
        RefusedSeed{
            {"--shuffle"},
            {{"QUOR_TEST_SHUFFLE_SEED", ""}},
            "QUOR_TEST_SHUFFLE_SEED is \"\", but it should be a number (error: cannot parse "
            "integer from empty string)"},
        // A refused seed comes before the later checks of the command line.
        RefusedSeed{{"--test-threads", "0"},
                    {{"QUOR_TEST_SHUFFLE_SEED", " 7"}},
                    "QUOR_TEST_SHUFFLE_SEED is \" 7\", but it should be a number (error: invalid "
                    "digit found in string)"}));

}  // namespace
