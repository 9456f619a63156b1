/*
 * Builds the text that closes a run and returns it as one string, writing nothing itself.
 * report_end joins the sections in a fixed order and puts the summary line last; each section
 * shows captured outputs first and then the names.
 */
#include "quor-harness/src/report_end.hpp"

#include <algorithm>
#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "quor-harness/src/colour.hpp"
#include "quor-harness/src/utf8_repair.hpp"

namespace quor_harness {

std::string report_section(std::string_view title, std::span<const NamedOutput> tests) {
    std::string text = fmt::format("\n{}:\n", title);
    const bool any_output =
        std::ranges::any_of(tests, [](const NamedOutput& t) { return !t.output.empty(); });
    if (any_output) {
        text += "\n";
        for (const NamedOutput& test : tests) {
            if (!test.output.empty()) {
                text += fmt::format("---- {} stdout ----\n{}\n", test.name,
                                    replace_invalid_utf8(test.output));
            }
        }
    }
    // The title comes again to head the names, even when no output was shown: for no tests at all,
    // the section is just the title twice.
    text += fmt::format("\n{}:\n", title);
    // Sorting a separate list leaves the outputs above in the order in which the caller gave the
    // tests.
    std::vector<std::string_view> names;
    names.reserve(tests.size());
    for (const NamedOutput& test : tests) {
        names.push_back(test.name);
    }
    std::ranges::sort(names);
    for (const std::string_view name : names) {
        text += fmt::format("    {}\n", name);
    }
    return text;
}

std::string summary_line(const RunState& state, bool colour) {
    // The verdict rests on this count alone: a test listed in `time_failures` makes the run FAILED
    // only if it is counted here too.
    const bool ok = state.failed == 0;
    // Fractional seconds, so that 1234 ms is shown as 1.23s.
    const double seconds = std::chrono::duration<double>(state.elapsed).count();
    return fmt::format(
        "\ntest result: {}. {} passed; {} failed; {} ignored; {} measured; {} filtered out; "
        "finished in {:.2f}s\n\n",
        ok ? paint("ok", Colour::Green, colour) : paint("FAILED", Colour::Red, colour),
        state.passed, state.failed, state.ignored, state.measured, state.filtered_out, seconds);
}

std::string report_end(const RunState& state, bool show_output, bool colour) {
    std::string text;
    // Unlike the failure sections below, this one is shown even when it is empty.
    if (show_output) {
        text += report_section("successes", state.successes);
    }
    if (!state.failures.empty()) {
        text += report_section("failures", state.failures);
    }
    if (!state.time_failures.empty()) {
        text += report_section("failures (time limit exceeded)", state.time_failures);
    }
    text += summary_line(state, colour);
    return text;
}

}  // namespace quor_harness
