#include "quor/harness/harness.hpp"

#include <cstdio>
#include <cstdlib>

#include "isolation/isolation.hpp"
#include "output/console_output.hpp"
#include "quor/runtime/process.hpp"

namespace quor_harness {
namespace {

// The command line comes from the process start. Without it, running every test would pass for
// a run of what the command line asked, whatever that was.
void refuse_without_process_start() {
    if (!quor_runtime::started()) {
        std::fputs(
            "error: the harness was called without the process start, so it has no command line: "
            "call quor_harness::test_main(argc, argv) from main, or call the harness from the "
            "root given to quor_runtime::start(root, argc, argv)\n",
            stderr);
        std::exit(failure_status);
    }
}

// The run, reported on the console's own descriptors, and all of its report out before the
// process ends.
int run_on_console(Registry registry, const HarnessLimits& limits) {
    ConsoleOutput console;
    return run_harness(registry, quor_runtime::arguments(), Environment::of_process(),
                       console.out(), console.err(), limits);
}

}  // namespace

void test_main_static(Registry registry) {
    test_main_static_with_limits(registry, HarnessLimits{});
}

void test_main_static_with_limits(Registry registry, const HarnessLimits& limits) {
    refuse_without_process_start();
    run_as_child_if_asked(registry, Environment::of_process());
    std::exit(run_on_console(registry, limits));
}

}  // namespace quor_harness
