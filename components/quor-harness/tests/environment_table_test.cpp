// The environment variables' table: every variable the harness reads, refused or fatal with its
// message when malformed and at its default when unset; and the README's table of the same
// variables.

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quor/harness/environment.hpp"
#include "quor/harness/testing/fixtures.hpp"
#include "quor/harness/testing/generated_registry.hpp"
#include "quor/harness/testing/harness_run.hpp"
#include "quor/runtime/failure.hpp"
#include "settings/run_plan.hpp"
#include "settings/thread_count.hpp"

namespace {

using quor_harness::RunPlan;
using quor_harness::VariableId;
using quor_harness_testing::GeneratedRegistry;
using quor_harness_testing::run_in_process;

using Variables = std::map<std::string, std::string, std::less<>>;

using quor_harness_testing::passing;

// What a malformed value does to a run.
enum class Ending { Refused, Fatal };

// One bad value for a variable and how a run must react to it. The message is written without the
// "error: " prefix and the line end, because a fatal ending is compared with the bare text and
// only the refused ending adds them.
struct Malformed {
    std::string value;
    std::string message;
    // Refused means the run returns status 101 and prints the message; Fatal means it throws
    // quor_runtime::TestAbort. The malformed-value test picks its checks by this field.
    Ending ending;
    // The two shard cases need this: an index of 2 is out of range only against a total, so its
    // case also sets TEST_TOTAL_SHARDS to 2.
    Variables with = {};  // set as well, for the value to be read
};

// One row of the table that three tests walk: one with the variable unset, one with it malformed,
// one with it malformed but not read. Rows are initialised by position, so a field added or moved
// here shifts the values in variable_cases. A row that sets not_read_with must also set malformed,
// since the test of unread variables takes its value from there without checking.
struct VariableCase {
    VariableId id;
    // The command line and the other variables under which the harness reads this one.
    std::vector<std::string> arguments;
    // These stay set in all three tests, while the variable under test is added, given a bad value
    // or left out.
    Variables others;
    // A row without one is skipped by the malformed-value test, but its default is still checked.
    std::optional<Malformed> malformed;  // none when every value means something
    // The run's settings while the variable is unset.
    std::function<void(const RunPlan&)> check_unset;
    // The command line under which the variable is not read at all, even when malformed.
    std::optional<std::vector<std::string>> not_read_with = std::nullopt;
};

// The option and its value are two separate arguments and must stay next to each other in this
// order. The rows that use them also set QUOR_BOOTSTRAP through the map below.
const std::vector<std::string> unstable{"-Z", "unstable-options"};
const Variables bootstrap{{"QUOR_BOOTSTRAP", "1"}};

// Takes its own copy and puts the two unstable arguments in front, so {"--report-time"} becomes
// {"-Z", "unstable-options", "--report-time"}.
std::vector<std::string> unstable_with(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), unstable.begin(), unstable.end());
    return arguments;
}

// Every variable that the harness reads (the runtime reads the backtrace variables, and its own
// tests cover them).
std::vector<VariableCase> variable_cases() {
    using quor_harness::default_documentation_thresholds;
    using quor_harness::default_integration_thresholds;
    using quor_harness::default_unit_thresholds;
    // Each row gives, in order, the variable, its arguments, the other variables, the malformed
    // value, the check of the default and, for some, a command line that leaves the variable
    // unread. A variable that the harness starts to read needs a row here, or
    // EveryVariableTheHarnessReadsHasACase fails.
    return {
        {VariableId::TestThreads,
         {},
         {},
         Malformed{"four", "QUOR_TEST_THREADS is \"four\", but it should be a positive integer",
                   Ending::Fatal},
         [](const RunPlan& plan) {
             // The expected default is worked out on the machine that runs the test, with 1
             // standing in when the number of processors cannot be had.
             EXPECT_EQ(plan.thread_count, quor_harness::available_processors().value_or(1));
         },
         std::vector<std::string>{"--test-threads", "2"}},
        {VariableId::NoCapture,
         {},
         {},
         std::nullopt,
         [](const RunPlan& plan) { EXPECT_TRUE(plan.settings.capture); }},
        {VariableId::MinStack,
         {},
         {},
         Malformed{"8M", "QUOR_MIN_STACK is \"8M\", but it should be a number of bytes",
                   Ending::Fatal},
         [](const RunPlan& plan) {
             // The setting has two layers. The outer one must hold something before it is
             // dereferenced; the inner one is empty when no stack size was asked for.
             ASSERT_TRUE(plan.stack);
             EXPECT_FALSE(*plan.stack);
         },
         std::vector<std::string>{"--list"}},
        {VariableId::Isolate,
         {},
         {},
         std::nullopt,
         [](const RunPlan& plan) { EXPECT_FALSE(plan.isolate); }},
        {VariableId::TestTimeout,
         {},
         {},
         Malformed{"0", "QUOR_TEST_TIMEOUT is \"0\", but it should be a positive number of seconds",
                   Ending::Refused},
         [](const RunPlan& plan) { EXPECT_FALSE(plan.time_limit); }},
        {VariableId::ForkServer,
         {},
         {},
         std::nullopt,
         [](const RunPlan& plan) { EXPECT_TRUE(plan.fork_server); }},
        {VariableId::TestRetries,
         {},
         {},
         Malformed{"once",
                   "QUOR_TEST_RETRIES is \"once\", but it should be a number (error: invalid digit "
                   "found in string)",
                   Ending::Refused},
         [](const RunPlan& plan) { EXPECT_EQ(plan.retries, 0u); }},
        {VariableId::FlakyFails,
         {},
         {},
         std::nullopt,
         [](const RunPlan& plan) { EXPECT_FALSE(plan.flaky_fails); }},
        {VariableId::NoColour,
         {},
         {},
         std::nullopt,
         [](const RunPlan& plan) { EXPECT_FALSE(plan.colour_forbidden); }},
        {VariableId::Terminal,
         {},
         {},
         std::nullopt,
         [](const RunPlan& plan) { EXPECT_FALSE(plan.colour_forbidden); }},
        {VariableId::Bootstrap,
         {},
         {},
         std::nullopt,
         [](const RunPlan& plan) { EXPECT_FALSE(plan.settings.unstable_options); }},
        {VariableId::Shuffle, unstable, bootstrap, std::nullopt,
         [](const RunPlan& plan) { EXPECT_FALSE(plan.settings.shuffle); }},
        {VariableId::ShuffleSeed, unstable, bootstrap,
         Malformed{"x",
                   "QUOR_TEST_SHUFFLE_SEED is \"x\", but it should be a number (error: invalid "
                   "digit found in string)",
                   Ending::Refused},
         [](const RunPlan& plan) { EXPECT_FALSE(plan.settings.shuffle_seed); },
         std::vector<std::string>{}},
        {VariableId::UnitTime, unstable_with({"--report-time"}), bootstrap,
         Malformed{"5",
                   "QUOR_TEST_TIME_UNIT is \"5\", but it should be two numbers of milliseconds, "
                   "WARN,CRITICAL",
                   Ending::Refused},
         [](const RunPlan& plan) {
             // The thresholds exist only when times are reported, hence --report-time in this
             // row's arguments. A failed ASSERT returns from this lambda alone, which protects the
             // dereference below, and the calling loop goes on to its next row.
             ASSERT_TRUE(plan.time_report_thresholds);
             EXPECT_EQ(plan.time_report_thresholds->unit, default_unit_thresholds);
         },
         unstable},
        {VariableId::IntegrationTime, unstable_with({"--ensure-time"}), bootstrap,
         Malformed{"9,x",
                   "QUOR_TEST_TIME_INTEGRATION is \"9,x\", but it should be two numbers of "
                   "milliseconds, WARN,CRITICAL (error: invalid digit found in string)",
                   Ending::Refused},
         [](const RunPlan& plan) {
             // --ensure-time fills in the thresholds as --report-time does, so this row covers the
             // other way to have them read.
             ASSERT_TRUE(plan.time_report_thresholds);
             EXPECT_EQ(plan.time_report_thresholds->integration, default_integration_thresholds);
         },
         unstable},
        {VariableId::DocumentationTime, unstable_with({"--report-time"}), bootstrap,
         Malformed{"20,10",
                   "QUOR_TEST_TIME_DOCUMENTATION is \"20,10\", but its warning time must not be "
                   "over its critical time",
                   Ending::Refused},
         [](const RunPlan& plan) {
             // The malformed value of this row, 20,10, parses as two numbers and fails only on
             // their order, 20 being over 10. Equal numbers are accepted, as the reading of 0,0
             // further down shows.
             ASSERT_TRUE(plan.time_report_thresholds);
             EXPECT_EQ(plan.time_report_thresholds->documentation,
                       default_documentation_thresholds);
         },
         unstable},
        {VariableId::TotalShards,
         {},
         {},
         Malformed{"-1",
                   "TEST_TOTAL_SHARDS is \"-1\", but it should be a number (error: invalid digit "
                   "found in string)",
                   Ending::Refused,
                   {{"TEST_SHARD_INDEX", "0"}}},
         [](const RunPlan& plan) { EXPECT_FALSE(plan.runner.shard); }},
        {VariableId::ShardIndex,
         {},
         {},
         Malformed{"2",
                   "TEST_SHARD_INDEX is \"2\", but it should be below TEST_TOTAL_SHARDS (2)",
                   Ending::Refused,
                   {{"TEST_TOTAL_SHARDS", "2"}}},
         [](const RunPlan& plan) { EXPECT_FALSE(plan.runner.shard); }},
        {VariableId::ShardStatusFile,
         {},
         {},
         std::nullopt,
         [](const RunPlan& plan) { EXPECT_FALSE(plan.runner.shard_status_file); }},
        {VariableId::XmlOutputFile,
         {},
         {},
         std::nullopt,
         [](const RunPlan& plan) { EXPECT_FALSE(plan.runner.xml_output_file); }},
        {VariableId::PrematureExitFile,
         {},
         {},
         std::nullopt,
         [](const RunPlan& plan) { EXPECT_FALSE(plan.runner.premature_exit_file); }},
        {VariableId::GithubActions,
         {},
         {},
         std::nullopt,
         [](const RunPlan& plan) { EXPECT_FALSE(plan.workflow_commands); }},
        {VariableId::StepSummary,
         {},
         {},
         std::nullopt,
         [](const RunPlan& plan) { EXPECT_FALSE(plan.step_summary); }},
        {VariableId::PropertyCases,
         {},
         {},
         Malformed{"0", "QUOR_PROPERTY_CASES is \"0\", but it should be a positive integer",
                   Ending::Refused},
         [](const RunPlan& plan) { EXPECT_FALSE(plan.property.cases); }},
        {VariableId::PropertySeed,
         {},
         {},
         Malformed{"clock",
                   "QUOR_PROPERTY_SEED is \"clock\", but it should be a number or `random` "
                   "(error: invalid digit found in string)",
                   Ending::Refused},
         [](const RunPlan& plan) { EXPECT_FALSE(plan.property.seed); }},
        {VariableId::PropertyCase,
         {},
         {},
         Malformed{"-3", "QUOR_PROPERTY_CASE is \"-3\", but it should be a positive integer",
                   Ending::Refused},
         [](const RunPlan& plan) { EXPECT_FALSE(plan.property.first_case); }},
        {VariableId::PropertyInput,
         {},
         {},
         Malformed{"/nonexistent/input",
                   "QUOR_PROPERTY_INPUT is \"/nonexistent/input\", but the file cannot be read: "
                   "No such file or directory",
                   Ending::Refused},
         [](const RunPlan& plan) { EXPECT_FALSE(plan.property.input); }},
        {VariableId::PropertyFuzz,
         {},
         {},
         Malformed{"0",
                   "QUOR_PROPERTY_FUZZ is \"0\", but it should be a positive number of seconds",
                   Ending::Refused},
         [](const RunPlan& plan) { EXPECT_FALSE(plan.property.fuzz_time); }},
        {VariableId::PropertyCorpus,
         {},
         {},
         std::nullopt,
         [](const RunPlan& plan) { EXPECT_FALSE(plan.property.corpus); }},
    };
}

// Gives an owned string, used both as the key in a Variables map and as the trace label of a row.
std::string name_of(VariableId id) {
    return std::string(quor_harness::variable_name(id));
}

// The settings of a run of the harness over `arguments` (after the program name).
std::expected<RunPlan, std::string> settings_of(std::vector<std::string> arguments,
                                                Variables variables) {
    // The settings are read from a full command line whose first entry is the program name, so a
    // name is put in front. Without it the first real argument would be taken for the name. The
    // vector is a copy, so the caller's row is unchanged.
    arguments.insert(arguments.begin(), "fixture");
    // The variables are handed over as a map instead of being set in the process, so one row's
    // values cannot leak into the next.
    const auto command =
        quor_harness::read_settings(arguments, quor_harness::Environment::of(std::move(variables)));
    // Hands back only the message, which the callers print when their ASSERT_TRUE on the plan
    // fails.
    if (!command) {
        return std::unexpected(command.error().message);
    }
    // The command can hold something other than a plan, and std::get throws
    // std::bad_variant_access then, so the arguments passed in must ask for a run.
    return std::get<RunPlan>(*command);
}

// Holds the rows and the harness's own table together, so that a new variable cannot go untested.
TEST(EnvironmentTable, EveryVariableTheHarnessReadsHasACase) {
    const auto cases = variable_cases();
    for (const auto& variable : quor_harness::environment_table) {
        const bool covered =
            std::ranges::any_of(cases, [&](const VariableCase& c) { return c.id == variable.id; });
        // Comparing the two truth values checks both directions: a variable read by the harness
        // must have a row, and one with another reader must have none.
        EXPECT_EQ(covered, variable.reader == quor_harness::Reader::Harness) << variable.name;
    }
}

// Only the variable under test is missing here; the row's others are still set, because some
// defaults can be seen only with the unstable options on.
TEST(EnvironmentTable, EachUnsetVariableLeavesItsDefault) {
    for (const VariableCase& c : variable_cases()) {
        SCOPED_TRACE(name_of(c.id));
        const auto plan = settings_of(c.arguments, c.others);
        // This ASSERT stands in the test's own body, so a refused row ends the whole test and the
        // later rows are not checked. It must come before the plan is dereferenced.
        ASSERT_TRUE(plan) << plan.error();
        c.check_unset(*plan);
    }
}

TEST(EnvironmentTable, EachMalformedValueEndsTheRunWithItsMessage) {
    // Declared outside the loop so that it outlives each run over its registry.
    const GeneratedRegistry generated({{"a", &passing}});
    for (const VariableCase& c : variable_cases()) {
        if (!c.malformed) {
            continue;
        }
        SCOPED_TRACE(name_of(c.id));
        Variables variables = c.others;
        // insert keeps a key that is already there, so on a clash the row's others win over its
        // with.
        variables.insert(c.malformed->with.begin(), c.malformed->with.end());
        // Assigned last, so the malformed value replaces whatever the two maps held under that
        // name. For TEST_TOTAL_SHARDS the run sees TEST_SHARD_INDEX at 0 and TEST_TOTAL_SHARDS at
        // -1.
        variables[name_of(c.id)] = c.malformed->value;
        switch (c.malformed->ending) {
            case Ending::Refused: {
                const auto result = run_in_process(
                    generated.registry(), {.arguments = c.arguments, .environment = variables});
                EXPECT_EQ(result.status, 101);
                // Empty output shows that the run was refused before the report printed its first
                // line.
                EXPECT_EQ(result.out, "");
                // Compares the whole error text, so a second message or a missing line end fails
                // as well. For QUOR_TEST_TIMEOUT at 0 it is "error: ", the row's message and a
                // newline.
                EXPECT_EQ(result.err, "error: " + c.malformed->message + "\n");
                break;
            }
            case Ending::Fatal: {
                // The run happens inside this process, so a fatal ending arrives as an exception
                // that can be caught and compared.
                try {
                    (void)run_in_process(generated.registry(),
                                         {.arguments = c.arguments, .environment = variables});
                    // Reached only when the run returned normally. The failure is recorded without
                    // leaving the test, so the remaining rows still run.
                    ADD_FAILURE() << "the harness did not abort";
                } catch (const quor_runtime::TestAbort& abort) {
                    EXPECT_EQ(abort.message(), c.malformed->message);
                }
                break;
            }
        }
    }
}

// Uses the same bad values as the test above, now with a command line that makes the harness pass
// them over. QUOR_TEST_THREADS at "four" must do no harm when --test-threads 2 already gives the
// number.
TEST(EnvironmentTable, AVariableIsNotReadWhereItDoesNotApply) {
    const GeneratedRegistry generated({{"a", &passing}});
    for (const VariableCase& c : variable_cases()) {
        // An empty list is not the same as none: the shuffle seed's row gives an empty command
        // line, which drops the unstable options, and is run like the others.
        if (!c.not_read_with) {
            continue;
        }
        SCOPED_TRACE(name_of(c.id));
        Variables variables = c.others;
        variables[name_of(c.id)] = c.malformed->value;
        // The row's not_read_with replaces its usual arguments and is not added to them; the row's
        // others stay set.
        const auto result = run_in_process(
            generated.registry(), {.arguments = *c.not_read_with, .environment = variables});
        // Status 0 needs both that the value was ignored and that the one registered test passed;
        // the error text is printed if not.
        EXPECT_EQ(result.status, 0) << result.err;
    }
}

// The counterpart of the malformed values: each entry sets well-formed ones, several at their
// limits, and checks the settings they give.
TEST(EnvironmentTable, ValuesOfEachKindAreRead) {
    struct Read {
        std::vector<std::string> arguments;
        Variables variables;
        std::function<void(const RunPlan&)> check;
    };
    // The entries pin down how switches read: "1" and "yes" turn one on and "0" turns it off,
    // while an empty QUOR_TEST_FORK_SERVER leaves the fork server at its default, on.
    const std::vector<Read> reads{
        {{},
         {{"QUOR_TEST_NOCAPTURE", "1"}},
         [](const RunPlan& p) { EXPECT_FALSE(p.settings.capture); }},
        {{},
         {{"QUOR_TEST_NOCAPTURE", "0"}},
         [](const RunPlan& p) { EXPECT_TRUE(p.settings.capture); }},
        {{}, {{"QUOR_TEST_THREADS", "7"}}, [](const RunPlan& p) { EXPECT_EQ(p.thread_count, 7u); }},
        {{},
         {{"QUOR_MIN_STACK", "0065536"}},
         [](const RunPlan& p) {
             // Checks both layers at once, since the two lines below dereference both.
             ASSERT_TRUE(p.stack && *p.stack);
             EXPECT_EQ((*p.stack)->bytes, 65536u);
             // The text is kept as it was written, leading zeros included, beside the parsed
             // 65536.
             EXPECT_EQ((*p.stack)->text, "0065536");
         }},
        {{},
         {{"QUOR_TEST_ISOLATE", "yes"}, {"QUOR_TEST_TIMEOUT", "1000000000"}},
         [](const RunPlan& p) {
             EXPECT_TRUE(p.isolate);
             EXPECT_EQ(p.time_limit, std::chrono::seconds(1'000'000'000));
         }},
        {{}, {{"QUOR_TEST_ISOLATE", "0"}}, [](const RunPlan& p) { EXPECT_FALSE(p.isolate); }},
        {{},
         {{"QUOR_TEST_ISOLATE", "1"}, {"QUOR_TEST_FORK_SERVER", "0"}},
         [](const RunPlan& p) {
             // The two switches are independent: turning the fork server off leaves isolation on.
             EXPECT_TRUE(p.isolate);
             EXPECT_FALSE(p.fork_server);
         }},
        {{}, {{"QUOR_TEST_FORK_SERVER", ""}}, [](const RunPlan& p) { EXPECT_TRUE(p.fork_server); }},
        {{},
         {{"QUOR_TEST_RETRIES", "03"}, {"QUOR_TEST_FLAKY_FAILS", "yes"}},
         [](const RunPlan& p) {
             // A leading zero does not make the number octal or malformed: "03" is 3.
             EXPECT_EQ(p.retries, 3u);
             EXPECT_TRUE(p.flaky_fails);
         }},
        {{},
         {{"QUOR_TEST_RETRIES", "0"}, {"QUOR_TEST_FLAKY_FAILS", "0"}},
         [](const RunPlan& p) {
             EXPECT_EQ(p.retries, 0u);
             EXPECT_FALSE(p.flaky_fails);
         }},
        {unstable_with({"--force-run-in-process"}),
         {{"QUOR_BOOTSTRAP", "1"}, {"QUOR_TEST_ISOLATE", "1"}, {"QUOR_TEST_TIMEOUT", "5"}},
         [](const RunPlan& p) {
             // The option on the command line wins over QUOR_TEST_ISOLATE at 1, but the time limit
             // is still read.
             EXPECT_FALSE(p.isolate);
             EXPECT_EQ(p.time_limit, std::chrono::seconds(5));
         }},
        {{}, {{"NO_COLOR", "1"}}, [](const RunPlan& p) { EXPECT_TRUE(p.colour_forbidden); }},
        {{}, {{"NO_COLOR", ""}}, [](const RunPlan& p) { EXPECT_FALSE(p.colour_forbidden); }},
        {{}, {{"TERM", "dumb"}}, [](const RunPlan& p) { EXPECT_TRUE(p.colour_forbidden); }},
        {{}, {{"TERM", "xterm"}}, [](const RunPlan& p) { EXPECT_FALSE(p.colour_forbidden); }},
        {{},
         {{"QUOR_PROPERTY_CASES", "10000"},
          {"QUOR_PROPERTY_SEED", "18446744073709551615"},
          {"QUOR_PROPERTY_CASE", "17"}},
         [](const RunPlan& p) {
             EXPECT_EQ(p.property.cases, 10000u);
             // This is 2 to the power of 64, less 1, the largest unsigned 64-bit value, so the
             // whole range must parse without overflow.
             EXPECT_EQ(p.property.seed, 18446744073709551615u);
             EXPECT_EQ(p.property.first_case, 17u);
         }},
        {{},
         {{"QUOR_PROPERTY_SEED", "random"}},
         [](const RunPlan& p) { EXPECT_TRUE(p.property.seed); }},
        {{},
         {{"QUOR_PROPERTY_INPUT",
           QUOR_SOURCE_ROOT "/components/quor-harness/tests/inputs/payload_starts_within_the_file"},
          {"QUOR_PROPERTY_CORPUS", "build/corpus"}},
         [](const RunPlan& p) {
             ASSERT_TRUE(p.property.input);
             // The setting holds what the file contains, not its path, whereas the corpus below
             // stays the path as given.
             EXPECT_EQ(p.property.input->bytes, "\x55\x1e\xed\x5e");
             EXPECT_EQ(p.property.corpus, "build/corpus");
         }},
        {unstable,
         {{"QUOR_BOOTSTRAP", ""},
          {"QUOR_TEST_SHUFFLE", "1"},
          {"QUOR_TEST_SHUFFLE_SEED", "18446744073709551615"}},
         [](const RunPlan& p) {
             // QUOR_BOOTSTRAP is set but empty here, and that is enough to allow the unstable
             // options.
             EXPECT_TRUE(p.settings.unstable_options);
             EXPECT_TRUE(p.settings.shuffle);
             EXPECT_EQ(p.settings.shuffle_seed, 18446744073709551615u);
         }},
        {unstable_with({"--report-time"}),
         {{"QUOR_BOOTSTRAP", "1"},
          {"QUOR_TEST_TIME_UNIT", "0,0"},
          {"QUOR_TEST_TIME_INTEGRATION", "10,20"}},
         [](const RunPlan& p) {
             ASSERT_TRUE(p.time_report_thresholds);
             // Zero is a valid threshold, and the warning time may equal the critical time.
             EXPECT_EQ(p.time_report_thresholds->unit,
                       (quor_harness::TimeThresholds{std::chrono::nanoseconds(0),
                                                     std::chrono::nanoseconds(0)}));
             EXPECT_EQ(p.time_report_thresholds->integration,
                       (quor_harness::TimeThresholds{std::chrono::milliseconds(10),
                                                     std::chrono::milliseconds(20)}));
             // QUOR_TEST_TIME_DOCUMENTATION is left unset here: each kind of test falls back to
             // its default on its own, even when the other two are given.
             EXPECT_EQ(p.time_report_thresholds->documentation,
                       quor_harness::default_documentation_thresholds);
         }},
        {{},
         {{"TEST_TOTAL_SHARDS", "3"},
          {"TEST_SHARD_INDEX", "2"},
          {"TEST_SHARD_STATUS_FILE", "s"},
          {"XML_OUTPUT_FILE", "x.xml"},
          {"TEST_PREMATURE_EXIT_FILE", ""}},
         [](const RunPlan& p) {
             ASSERT_TRUE(p.runner.shard);
             // The index counts from 0 and must be below the total, so 2 is the last of 3 shards.
             EXPECT_EQ(p.runner.shard->index, 2u);
             EXPECT_EQ(p.runner.shard->total, 3u);
             EXPECT_EQ(p.runner.shard_status_file, "s");
             EXPECT_EQ(p.runner.xml_output_file, "x.xml");
             // An empty path counts as set here: the optional holds an empty string, and one
             // holding nothing would not compare equal to it.
             EXPECT_EQ(p.runner.premature_exit_file, "");
         }},
        {{},
         {{"GITHUB_ACTIONS", "true"}, {"GITHUB_STEP_SUMMARY", "/tmp/step summary.md"}},
         [](const RunPlan& p) {
             EXPECT_TRUE(p.workflow_commands);
             EXPECT_EQ(p.step_summary, "/tmp/step summary.md");
         }},
        {{},
         {{"GITHUB_ACTIONS", "True"}, {"GITHUB_STEP_SUMMARY", ""}},
         [](const RunPlan& p) {
             // Only the exact spelling "true" has been shown to turn the commands on; "True" does
             // not.
             EXPECT_FALSE(p.workflow_commands);
             // Unlike the premature exit file, an empty summary path is taken as no path at all.
             EXPECT_FALSE(p.step_summary);
         }},
    };
    for (const Read& read : reads) {
        // The entries have no names, so a failure is labelled with the variables it set.
        SCOPED_TRACE(::testing::PrintToString(read.variables));
        const auto plan = settings_of(read.arguments, read.variables);
        ASSERT_TRUE(plan) << plan.error();
        read.check(*plan);
    }
}

// The names in the first column of the README's "## Environment" table.
std::vector<std::string> readme_variables() {
    std::ifstream readme(std::string(QUOR_SOURCE_ROOT) + "/README.md");
    // An ASSERT cannot be used in a function that returns a value. If the file cannot be opened,
    // the loop below reads nothing and the empty list makes the calling test fail too.
    EXPECT_TRUE(readme) << "README.md cannot be read";
    std::vector<std::string> names;
    std::string line;
    bool in_section = false;
    bool in_table = false;
    while (std::getline(readme, line)) {
        // The space matters: a "### " heading does not match, so a subsection does not end the
        // section.
        if (line.starts_with("## ")) {
            in_section = line == "## Environment";
            continue;
        }
        if (!in_section) {
            continue;
        }
        if (!line.starts_with('|')) {
            // Prose before the table is skipped, but the first line after it that has no leading
            // bar ends the reading, so only the section's first table counts.
            if (in_table) {
                break;
            }
            continue;
        }
        in_table = true;
        // Takes the text between the first two bars. In "| `A` | x |" the second bar is at 6, so 5
        // characters from position 1 give " `A` ".
        const std::string first_cell = line.substr(1, line.find('|', 1) - 1);
        // Takes the names between pairs of backticks, so a cell may list several: " `A`, `B` "
        // gives A from the backticks at 1 and 3, then B from those at 6 and 8. Header and
        // separator rows without backticks add nothing.
        for (std::size_t start = first_cell.find('`'); start != std::string::npos;) {
            const std::size_t end = first_cell.find('`', start + 1);
            // A backtick without a partner ends the cell, and the names found before it are kept.
            if (end == std::string::npos) {
                break;
            }
            names.push_back(first_cell.substr(start + 1, end - start - 1));
            start = first_cell.find('`', end + 1);
        }
    }
    return names;
}

TEST(EnvironmentTable, TheReadmeListsTheSameVariables) {
    std::vector<std::string> in_readme = readme_variables();
    std::vector<std::string> in_table;
    // Takes in the whole table, whoever reads the variable, so the README must also list those the
    // harness itself does not read.
    for (const auto& variable : quor_harness::environment_table) {
        in_table.emplace_back(variable.name);
    }
    // Both lists are sorted, so the README may order its rows freely. Duplicates are kept, so a
    // name listed twice on one side only is a mismatch.
    std::ranges::sort(in_readme);
    std::ranges::sort(in_table);
    // Tells a section or table that was not found, for instance after its heading was renamed,
    // from a list that merely differs.
    EXPECT_FALSE(in_readme.empty());
    EXPECT_EQ(in_readme, in_table);
}

}  // namespace
