/*
 * Builds the help text: a usage line, one row for each listed option of the option table, then a
 * fixed body with the names of two variables filled in. Each row is made by `option_row` from the
 * forms that `option_forms` joins.
 */
#include "settings/usage.hpp"

#include <fmt/format.h>

#include "quor/harness/environment.hpp"
#include "settings/option_table.hpp"

namespace quor_harness {
namespace {

constexpr std::size_t indent = 4;
constexpr std::size_t left_width = 24;  // option forms; longer ones put the description below

std::string option_forms(const Option& option) {
    std::string forms = option.short_name != '\0' ? fmt::format("-{}", option.short_name) : "";
    if (!option.long_name.empty()) {
        // Four spaces stand in for a missing "-x, ", so the long names line up in one column.
        forms += option.short_name != '\0' ? ", " : "    ";
        forms += fmt::format("--{}", option.long_name);
    }
    if (option.takes_argument()) {
        forms += fmt::format(" {}", option.hint);
    }
    return forms;
}

// Descriptions start at column 30, counted from 0: 4 of margin, 24 of forms and 2 spaces. Forms of
// 10 characters are padded by 14; forms of 24 or more get a line of their own, and an empty padded
// field on the next line keeps the description in its column.
std::string option_row(const Option& option) {
    const std::string forms = option_forms(option);
    const std::string margin(indent, ' ');
    if (forms.size() < left_width) {
        return fmt::format("{}{:<{}}  {}\n", margin, forms, left_width, option.description);
    }
    return fmt::format("{}{}\n{}{:<{}}  {}\n", margin, forms, margin, "", left_width,
                       option.description);
}

// A format string, so a literal brace would have to be doubled. The line break right after the
// opening parenthesis is part of the text and leaves a blank line below the options.
constexpr std::string_view help_body_template = R"(
A FILTER is matched against the full name of each test: its module path, "::" and its
function name. A test is selected when its name contains any of the filters given (with
--exact: equals one of them); without filters every test is selected. --skip leaves out
the tests whose names contain (with --exact: equal) any of its filters.

Tests run in parallel on worker threads, each test on a thread named after it; the number
of threads is --test-threads, else {threads}, else the number of processors. With
--test-threads 1 the tests run one after another.

Tests are started in alphabetical order of their full names unless they are shuffled.

The output that each test prints is captured and shown only in the report of a failed test
(with --show-output, of passing tests too). --no-capture, or {no_capture} set to anything
but 0, lets it go straight to the terminal instead.

Markers:
  ignored         the test is not run unless --include-ignored or --ignored is given;
                  "ignored, REASON" gives the reason it was marked with.
  - must fail     the test passes only by failing; with an expected message, only when its
                  failure message contains that text.
)";

}  // namespace

std::string usage_text(std::string_view program) {
    std::string text = fmt::format("Usage: {} [OPTIONS] [FILTERS...]\n\nOptions:\n", program);
    for (const Option& option : option_table) {
        if (option.listed) {
            text += option_row(option);
        }
    }
    // `fmt::runtime` puts off the check of the template until the call: a placeholder without a
    // matching `fmt::arg` would throw here instead of failing to compile.
    text += fmt::format(fmt::runtime(help_body_template),
                        fmt::arg("threads", variable_name(VariableId::TestThreads)),
                        fmt::arg("no_capture", variable_name(VariableId::NoCapture)));
    return text;
}

}  // namespace quor_harness
