#include "quor/harness/harness.hpp"

#include <unistd.h>

#include <cstdlib>

#include "isolation.hpp"
#include "quor/runtime/process.hpp"

namespace quor_harness {

void test_main_static(Registry registry) {
    test_main_static_with_limits(registry, HarnessLimits{});
}

void test_main_static_with_limits(Registry registry, const HarnessLimits& limits) {
    run_as_child_if_asked(registry, Environment::of_process());
    FdSink out(STDOUT_FILENO);
    FdSink err(STDERR_FILENO);
    const int status = run_harness(registry, quor_runtime::arguments(), Environment::of_process(),
                                   out, err, limits);
    std::exit(status);
}

}  // namespace quor_harness
