#pragma once
// What one run of the harness is asked to do, fixed before any test starts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "settings/report_format.hpp"

namespace quor_harness {

enum class IgnoredTests {
    Report,   // reported "ignored", not run
    Include,  // run like the others
    Only,     // only the ignored tests, run
};

enum class ColourChoice { Auto, Always, Never };

struct RunSettings {
    std::vector<std::string> filters;
    bool exact = false;
    std::vector<std::string> skip;
    IgnoredTests ignored = IgnoredTests::Report;
    bool list = false;
    bool run_tests = true;
    bool capture = true;
    bool show_output = false;
    std::optional<std::size_t> test_threads;
    ColourChoice colour = ColourChoice::Auto;
    ReportFormat format = ReportFormat::Pretty;
    std::optional<std::string> logfile;

    // -Z unstable-options, given and allowed by the bootstrap variable.
    bool unstable_options = false;
    // Allowed only with -Z unstable-options.
    bool force_run_in_process = false;
    bool exclude_expected_failures = false;
    bool fail_fast = false;
    bool report_time = false;
    bool ensure_time = false;
    bool shuffle = false;
    std::optional<std::uint64_t> shuffle_seed;
};

struct ShowHelp {
    std::string program;
};

// What the command line alone asks for; the settings step makes it a HarnessCommand (run_plan.hpp).
using CommandLineRequest = std::variant<ShowHelp, RunSettings>;

}  // namespace quor_harness
