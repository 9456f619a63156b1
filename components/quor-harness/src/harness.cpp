#include "quor/harness/harness.hpp"

#include <cstdlib>

#include "console_output.hpp"
#include "isolation.hpp"
#include "quor/runtime/process.hpp"

namespace quor_harness {
namespace {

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
    run_as_child_if_asked(registry, Environment::of_process());
    std::exit(run_on_console(registry, limits));
}

}  // namespace quor_harness
