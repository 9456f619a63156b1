// The fixture registry as a process of its own, for the harness's process-level tests.
// QUOR_FIXTURE_SLOW_MS sets how long a test may run before the harness says so (default 1000);
// QUOR_FIXTURE_REGISTRY=checks runs the checks registry instead.

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quor/harness/harness.hpp"
#include "quor/harness/testing/checks_registry.hpp"
#include "quor/harness/testing/fixture_registry.hpp"
#include "quor/runtime/process.hpp"

namespace {

void fixture_root() {
    const char* configured = std::getenv("QUOR_FIXTURE_SLOW_MS");
    const long milliseconds = configured != nullptr ? std::stol(configured) : 1000;
    const char* registry = std::getenv("QUOR_FIXTURE_REGISTRY");
    quor_harness::test_main_static_with_limits(
        registry != nullptr && std::string_view(registry) == "checks"
            ? quor_harness_checks::checks_registry()
            : quor_harness_fixture::fixture_registry(),
        {.still_running_after = std::chrono::milliseconds(milliseconds)});
}

}  // namespace

int main(int argc, char** argv) {
    quor_runtime::start(&fixture_root, argc, argv);
}
