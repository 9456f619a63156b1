#include "quor/harness/harness.hpp"

#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "ends/run_end.hpp"
#include "isolation/isolation.hpp"
#include "output/console_output.hpp"
#include "quor/runtime/process.hpp"

namespace quor_harness {
namespace {

// The command line comes from the process start. Without it, running every test would pass for
// a run of what the command line asked, whatever that was.
constexpr std::string_view without_process_start =
    "the harness was called without the process start, so it has no command line: call "
    "quor_harness::test_main(argc, argv) from main, or call the harness from the root given to "
    "quor_runtime::start(root, argc, argv)";

// The run, reported on the console's own descriptors, and all of its report out before the
// process ends.
int run_on_console(Registry registry, const HarnessLimits& limits) {
    ConsoleOutput console;
    return run_harness(registry, quor_runtime::arguments(), Environment::of_process(),
                       console.out(), console.err(), limits);
}

// The status that this process ends with: the run's, or that of a test's own process when it
// was started to run one.
int run_in_this_process(Registry registry, const HarnessLimits& limits) {
    if (!quor_runtime::started()) {
        return end_run_on_standard_streams(Refusal{std::string(without_process_start)});
    }
    try {
        run_as_child_if_asked(registry, Environment::of_process());
        return run_on_console(registry, limits);
    } catch (const std::exception& error) {
        // Once the console is gone, and everything it held is out.
        return end_run_on_standard_streams(EscapedException{error.what()});
    }
}

}  // namespace

void test_main_static(Registry registry) {
    test_main_static_with_limits(registry, HarnessLimits{});
}

void test_main_static_with_limits(Registry registry, const HarnessLimits& limits) {
    std::exit(run_in_this_process(registry, limits));
}

}  // namespace quor_harness
