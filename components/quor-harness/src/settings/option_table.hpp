/*
 * Describes each option in one row of a compile-time table whose position equals the number of its
 * OptionId. That match, checked while compiling, lets option_of find a row by plain indexing and
 * lets ParsedOptions keep its values in an array of option_count lists. The parser searches the
 * rows by name, then works with the id alone.
 */
#pragma once
// The harness's options, in the order the usage text lists them. The parser and the usage text
// both read this one table.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "settings/report_format.hpp"

namespace quor_harness {

// The order is part of the contract, as the numeric value is the index of the row in option_table.
// Add an enumerator and its row together and at the same place; the check below goes through the
// rows, so it does not notice a last enumerator that has no row. Explicit values would break the
// numbering.
enum class OptionId {
    IncludeIgnored,
    Ignored,
    ForceRunInProcess,
    ExcludeExpectedFailures,
    Test,
    Bench,
    List,
    FailFast,
    Help,
    Logfile,
    NoCapture,
    TestThreads,
    Skip,
    Quiet,
    Exact,
    Colour,
    Format,
    ShowOutput,
    Unstable,
    ReportTime,
    EnsureTime,
    Shuffle,
    ShuffleSeed,
    NoCaptureAlias,
};

// Rows fill these fields by position, so a new field or a changed order touches every row; the two
// flags at the end are easily swapped, as both are bool. The views own nothing and need text that
// lives as long as the program, such as literals or report_format_hint.
struct Option {
    OptionId id;
    char short_name;             // '\0' when the option has no short form
    std::string_view long_name;  // empty when the option has no long form
    std::string_view hint;       // the argument's hint; empty for a flag
    std::string_view description;
    // When false, parse_options refuses a second use; when true, read the option with values(),
    // not value().
    bool repeatable;
    bool listed;  // shown in the usage text

    // The hint is more than help text: it decides how the parser reads the option. Giving a flag a
    // hint would make it swallow the next argument, and emptying the hint of --skip would make
    // "--skip=a" an error.
    [[nodiscard]] constexpr bool takes_argument() const { return !hint.empty(); }
};

// The array's size is deduced from the rows, so option_count follows when one is added. The old
// spelling "nocapture" has a row and an id of its own: the parser records it apart from NoCapture,
// so a reader must ask for both, and giving each spelling once is not a repeat. Unstable is the
// one row without a long name and is reached only through its letter.
inline constexpr std::array option_table{
    Option{OptionId::IncludeIgnored, '\0', "include-ignored", "",
           "Run ignored tests as well as the others", false, true},
    Option{OptionId::Ignored, '\0', "ignored", "", "Run only the ignored tests", false, true},
    Option{
        OptionId::ForceRunInProcess, '\0', "force-run-in-process", "",
        "Run every test inside the harness's own process, even when tests are isolated (unstable)",
        false, true},
    Option{OptionId::ExcludeExpectedFailures, '\0', "exclude-must-fail", "",
           "Leave out the tests that pass only by failing (unstable)", false, true},
    Option{OptionId::Test, '\0', "test", "",
           "Run tests (the default; with --bench, tests and benchmarks)", false, true},
    Option{OptionId::Bench, '\0', "bench", "",
           "Run benchmarks instead of tests; without --test, tests are reported ignored", false,
           true},
    Option{OptionId::List, '\0', "list", "", "List the tests instead of running them", false, true},
    Option{OptionId::FailFast, '\0', "fail-fast", "",
           "Start no new test after the first failure (unstable)", false, true},
    Option{OptionId::Help, 'h', "help", "", "Print this help text and stop", false, true},
    Option{OptionId::Logfile, '\0', "logfile", "PATH",
           "Also write one line per finished test to PATH (deprecated)", false, true},
    Option{OptionId::NoCapture, '\0', "no-capture", "",
           "Do not capture the tests' output; let it go straight to the terminal", false, true},
    Option{OptionId::TestThreads, '\0', "test-threads", "n_threads",
           "Number of threads that run tests at once", false, true},
    Option{OptionId::Skip, '\0', "skip", "FILTER",
           "Leave out tests whose names contain FILTER (may be given several times)", true, true},
    Option{OptionId::Quiet, 'q', "quiet", "",
           "Print one character per test instead of one line (same as --format terse)", false,
           true},
    Option{OptionId::Exact, '\0', "exact", "",
           "Filters and skip filters must equal a test's full name", false, true},
    Option{OptionId::Colour, '\0', "color", "auto|always|never",
           "Colour the report: auto colours it when standard output is a terminal and "
           "output is captured",
           false, true},
    Option{OptionId::Format, '\0', "format", report_format_hint,
           "Report format: pretty (the default), terse (one character per test); json and "
           "junit are unstable",
           false, true},
    Option{OptionId::ShowOutput, '\0', "show-output", "",
           "Also print the captured output of passing tests", false, true},
    Option{OptionId::Unstable, 'Z', "", "unstable-options",
           "Allow the unstable options (development toolchain only)", false, true},
    Option{OptionId::ReportTime, '\0', "report-time", "", "Show each test's run time (unstable)",
           false, true},
    Option{OptionId::EnsureTime, '\0', "ensure-time", "",
           "Count a test that exceeds its time limit as failed (unstable)", false, true},
    Option{OptionId::Shuffle, '\0', "shuffle", "", "Run the tests in random order (unstable)",
           false, true},
    Option{OptionId::ShuffleSeed, '\0', "shuffle-seed", "SEED",
           "Run the tests in the random order given by SEED (unstable)", false, true},
    Option{OptionId::NoCaptureAlias, '\0', "nocapture", "", "Old name of --no-capture", false,
           false},
};

// Also the size of the array in ParsedOptions, so each id needs a row to have a place there.
inline constexpr std::size_t option_count = option_table.size();

// Does no range check; it relies on the enumerators counting up from 0 without gaps.
[[nodiscard]] constexpr std::size_t option_index(OptionId id) {
    return static_cast<std::size_t>(id);
}

// The table is indexed by OptionId.
static_assert([] {
    for (std::size_t i = 0; i < option_count; ++i) {
        // If the rows of Test (4) and Bench (5) were swapped, row 4 would hold index 5 and the
        // build would stop here, instead of option_of quietly returning the wrong option.
        if (option_index(option_table[i].id) != i) {
            return false;
        }
    }
    return true;
}());

// The reference is to the static table, so it stays valid for the whole run.
[[nodiscard]] constexpr const Option& option_of(OptionId id) {
    return option_table[option_index(id)];
}

// The name an option goes by in messages: its long name, else its short letter.
[[nodiscard]] std::string_view primary_name(const Option& option);

}  // namespace quor_harness
