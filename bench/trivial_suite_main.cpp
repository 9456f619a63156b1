// A suite of many trivial tests, run as a process of its own by the isolation benchmark.
// QUOR_BENCH_TEST_COUNT sets how many (default 1000).

#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "quor-harness/src/harness.hpp"
#include "quor-harness/tests/generated_registry.hpp"
#include "quor-runtime/src/process.hpp"

namespace {

quor_harness::TestOutcome trivial() { return {}; }

void trivial_suite_root() {
    const char* configured = std::getenv("QUOR_BENCH_TEST_COUNT");
    const int count = configured != nullptr ? std::stoi(configured) : 1000;
    std::vector<quor_harness_testing::GeneratedTest> tests;
    for (int i = 0; i < count; ++i) {
        tests.push_back({fmt::format("bench::t{:05}", i), &trivial});
    }
    static const quor_harness_testing::GeneratedRegistry registry(std::move(tests));
    quor_harness::test_main_static(registry.registry());
}

}  // namespace

int main(int argc, char** argv) {
    quor_runtime::start(&trivial_suite_root, argc, argv);
}
