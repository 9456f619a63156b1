#pragma once
// The environment variables that configure the harness, as one table, and a lookup of them that
// tests can replace. The README's environment table lists the same variables; a test holds the
// two to each other. Adding a variable is a row here and its use in the settings step.

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quor_harness {

enum class VariableId {
    Backtrace,
    LibraryBacktrace,
    TestThreads,
    NoCapture,
    MinStack,
    Isolate,
    TestTimeout,
    ForkServer,
    TestRetries,
    FlakyFails,
    NoColour,
    Terminal,
    Bootstrap,
    Shuffle,
    ShuffleSeed,
    UnitTime,
    IntegrationTime,
    DocumentationTime,
    PropertyCases,
    PropertySeed,
    PropertyCase,
    PropertyInput,
    PropertyFuzz,
    PropertyCorpus,
    TotalShards,
    ShardIndex,
    ShardStatusFile,
    XmlOutputFile,
    PrematureExitFile,
    GithubActions,
    StepSummary,
};

// How a value is read. A malformed value's message names the variable and quotes the value.
enum class ValueKind {
    Switch,         // on when set to anything but "0"
    Presence,       // on when set, to anything
    NonEmpty,       // on when set to anything but the empty text
    PositiveCount,  // a decimal integer above 0
    ByteCount,      // a decimal number of bytes
    Number,         // a decimal number that fits in 64 bits
    Seconds,        // a decimal number of seconds, from 1 to 1,000,000,000
    Thresholds,     // "WARN,CRITICAL": two decimal numbers of milliseconds, WARN not over CRITICAL
    Seed,           // a decimal number that fits in 64 bits, or "random"
    Text,           // any text, such as the path of a file
};

// Who reads the variable: the harness in its settings step, or the runtime, at the first
// failure (backtraces), in every process of the suite.
enum class Reader { Harness, Runtime };

struct EnvironmentVariable {
    VariableId id;
    std::string_view name;
    ValueKind kind;
    std::string_view when_unset;  // what holds while the variable is unset
    bool needs_unstable;          // read only with -Z unstable-options
    Reader reader;
    std::string_view meaning;
};

// In the order of the README's table.
inline constexpr std::array environment_table{
    EnvironmentVariable{VariableId::Backtrace, "QUOR_BACKTRACE", ValueKind::Switch, "off", false,
                        Reader::Runtime,
                        "a failed assertion or overflow is reported with a backtrace instead of "
                        "the one-time note; also the default of the library backtraces"},
    EnvironmentVariable{VariableId::LibraryBacktrace, "QUOR_LIB_BACKTRACE", ValueKind::Switch,
                        "as QUOR_BACKTRACE", false, Reader::Runtime,
                        "error values capture a backtrace when created"},
    EnvironmentVariable{VariableId::TestThreads, "QUOR_TEST_THREADS", ValueKind::PositiveCount,
                        "the number of processors available", false, Reader::Harness,
                        "number of tests run at once when --test-threads is not given; a "
                        "malformed value is fatal once a run needs it"},
    EnvironmentVariable{VariableId::NoCapture, "QUOR_TEST_NOCAPTURE", ValueKind::Switch,
                        "output captured", false, Reader::Harness,
                        "the tests' output is not captured, as with --no-capture"},
    EnvironmentVariable{VariableId::MinStack, "QUOR_MIN_STACK", ValueKind::ByteCount,
                        "the runtime's default stack size", false, Reader::Harness,
                        "stack size of the threads that run tests; a malformed value, or one too "
                        "small for any thread to start, is fatal once a run needs it"},
    EnvironmentVariable{VariableId::Isolate, "QUOR_TEST_ISOLATE", ValueKind::Switch,
                        "tests run in the harness's process", false, Reader::Harness,
                        "each test runs in a process of its own, unless --force-run-in-process "
                        "is given"},
    EnvironmentVariable{VariableId::TestTimeout, "QUOR_TEST_TIMEOUT", ValueKind::Seconds,
                        "no limit", false, Reader::Harness,
                        "a test still running after this many seconds fails: its process is "
                        "killed, or in-process the run ends once the report is complete"},
    EnvironmentVariable{VariableId::ForkServer, "QUOR_TEST_FORK_SERVER", ValueKind::Switch,
                        "the fork server, where its check at start allows it", false,
                        Reader::Harness,
                        "0: each test's own process is started afresh from the program, not "
                        "forked by the fork server"},
    EnvironmentVariable{VariableId::TestRetries, "QUOR_TEST_RETRIES", ValueKind::Number,
                        "no retries", false, Reader::Harness,
                        "a test that fails runs again, up to this many more times; one that then "
                        "passes is flaky"},
    EnvironmentVariable{VariableId::FlakyFails, "QUOR_TEST_FLAKY_FAILS", ValueKind::Switch,
                        "flaky tests pass the run", false, Reader::Harness,
                        "a flaky test fails the run, while still reported as passed and flaky"},
    EnvironmentVariable{VariableId::NoColour, "NO_COLOR", ValueKind::NonEmpty, "colour allowed",
                        false, Reader::Harness, "no colour with --color auto"},
    EnvironmentVariable{VariableId::Terminal, "TERM", ValueKind::Text, "colour allowed", false,
                        Reader::Harness, "\"dumb\": no colour with --color auto"},
    EnvironmentVariable{VariableId::Bootstrap, "QUOR_BOOTSTRAP", ValueKind::Presence, "-Z refused",
                        false, Reader::Harness,
                        "set by the development toolchain: only then is -Z accepted"},
    EnvironmentVariable{VariableId::Shuffle, "QUOR_TEST_SHUFFLE", ValueKind::Switch,
                        "registry order", true, Reader::Harness,
                        "the tests are shuffled, as with --shuffle"},
    EnvironmentVariable{VariableId::ShuffleSeed, "QUOR_TEST_SHUFFLE_SEED", ValueKind::Number,
                        "a seed from the clock", true, Reader::Harness,
                        "the shuffle seed when --shuffle-seed is not given"},
    // The three time variables are read only with --report-time or --ensure-time, which need
    // -Z unstable-options.
    EnvironmentVariable{VariableId::UnitTime, "QUOR_TEST_TIME_UNIT", ValueKind::Thresholds,
                        "1000,2000", true, Reader::Harness,
                        "warning and critical times of unit tests"},
    EnvironmentVariable{VariableId::IntegrationTime, "QUOR_TEST_TIME_INTEGRATION",
                        ValueKind::Thresholds, "5000,10000", true, Reader::Harness,
                        "warning and critical times of integration tests"},
    EnvironmentVariable{VariableId::DocumentationTime, "QUOR_TEST_TIME_DOCUMENTATION",
                        ValueKind::Thresholds, "5000,10000", true, Reader::Harness,
                        "warning and critical times of documentation tests"},
    // The settings of the property tests of a run.
    EnvironmentVariable{VariableId::PropertyCases, "QUOR_PROPERTY_CASES", ValueKind::PositiveCount,
                        "each property's own count (100 by default)", false, Reader::Harness,
                        "passing cases that every property test runs"},
    EnvironmentVariable{VariableId::PropertySeed, "QUOR_PROPERTY_SEED", ValueKind::Seed,
                        "each property's seed derived from its full name", false, Reader::Harness,
                        "the seed of every property test; \"random\": one drawn from the clock "
                        "for the run"},
    EnvironmentVariable{VariableId::PropertyCase, "QUOR_PROPERTY_CASE", ValueKind::PositiveCount,
                        "none", false, Reader::Harness,
                        "the case, counted from 1, that every property test runs first"},
    EnvironmentVariable{VariableId::PropertyInput, "QUOR_PROPERTY_INPUT", ValueKind::Text, "none",
                        false, Reader::Harness,
                        "a file whose bytes are the case that every property test runs first, "
                        "as a failure found by fuzzing saves it"},
    EnvironmentVariable{VariableId::PropertyFuzz, "QUOR_PROPERTY_FUZZ", ValueKind::Seconds,
                        "no fuzzing", false, Reader::Harness,
                        "every property test is fuzzed for this many seconds of CPU instead of "
                        "running its drawn cases; only in a program built for fuzzing"},
    EnvironmentVariable{VariableId::PropertyCorpus, "QUOR_PROPERTY_CORPUS", ValueKind::Text,
                        "no corpus kept", false, Reader::Harness,
                        "a folder that keeps each fuzzed property's corpus, in a folder named "
                        "after the property"},
    // The variables by which a test runner drives a test program.
    EnvironmentVariable{VariableId::TotalShards, "TEST_TOTAL_SHARDS", ValueKind::Number,
                        "no sharding", false, Reader::Harness,
                        "with TEST_SHARD_INDEX: the number of shards the run is split into"},
    EnvironmentVariable{VariableId::ShardIndex, "TEST_SHARD_INDEX", ValueKind::Number,
                        "no sharding", false, Reader::Harness,
                        "with TEST_TOTAL_SHARDS: the shard this run covers"},
    EnvironmentVariable{VariableId::ShardStatusFile, "TEST_SHARD_STATUS_FILE", ValueKind::Text,
                        "no file", false, Reader::Harness,
                        "a file created or touched to tell the runner that sharding is "
                        "understood"},
    EnvironmentVariable{VariableId::XmlOutputFile, "XML_OUTPUT_FILE", ValueKind::Text, "no file",
                        false, Reader::Harness,
                        "a file that the run's junit report is written to as well"},
    EnvironmentVariable{VariableId::PrematureExitFile, "TEST_PREMATURE_EXIT_FILE", ValueKind::Text,
                        "no file", false, Reader::Harness,
                        "a file created when the harness starts and removed when it ends "
                        "normally"},
    // What GitHub Actions tells every step it runs: read, never set, by the harness.
    EnvironmentVariable{VariableId::GithubActions, "GITHUB_ACTIONS", ValueKind::Text,
                        "no workflow commands", false, Reader::Harness,
                        "\"true\": a workflow command on standard error for each failed or flaky "
                        "test"},
    EnvironmentVariable{VariableId::StepSummary, "GITHUB_STEP_SUMMARY", ValueKind::Text,
                        "no summary", false, Reader::Harness,
                        "a file that a markdown summary of the run is appended to"},
};

[[nodiscard]] constexpr std::size_t variable_index(VariableId id) {
    return static_cast<std::size_t>(id);
}

// The table is indexed by VariableId.
static_assert([] {
    for (std::size_t i = 0; i < environment_table.size(); ++i) {
        if (variable_index(environment_table[i].id) != i) {
            return false;
        }
    }
    return true;
}());

[[nodiscard]] constexpr const EnvironmentVariable& variable_of(VariableId id) {
    return environment_table[variable_index(id)];
}

[[nodiscard]] constexpr std::string_view variable_name(VariableId id) {
    return variable_of(id).name;
}

class Environment {
public:
    using Lookup = std::function<std::optional<std::string>(std::string_view name)>;

    explicit Environment(Lookup lookup) : lookup_(std::move(lookup)) {}

    [[nodiscard]] std::optional<std::string> get(std::string_view name) const {
        return lookup_(name);
    }
    [[nodiscard]] std::optional<std::string> get(VariableId id) const {
        return lookup_(variable_name(id));
    }

    [[nodiscard]] static Environment of_process();
    [[nodiscard]] static Environment of(std::map<std::string, std::string, std::less<>> variables);

private:
    Lookup lookup_;
};

}  // namespace quor_harness
