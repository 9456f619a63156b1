// A suite of many trivial tests, run as a process of its own by the isolation benchmark.
// QUOR_BENCH_TEST_COUNT sets how many (default 1000, at most 100,000), numbered.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "quor/harness/harness.hpp"
#include "quor/harness/testing/numbered_registry.hpp"
#include "quor/runtime/process.hpp"

namespace {

quor_harness::TestOutcome trivial() {
    return {};
}

void trivial_suite_root() {
    const char* configured = std::getenv("QUOR_BENCH_TEST_COUNT");
    const std::size_t count = configured != nullptr ? std::stoul(configured) : 1000;
    if (count > 100'000) {
        std::fprintf(stderr, "QUOR_BENCH_TEST_COUNT is %zu; at most 100000 tests are numbered\n",
                     count);
        std::exit(2);
    }
    const auto tests = quor_harness_testing::numbered_registry(count, &trivial);
    quor_harness::test_main_static(tests.registry());
}

}  // namespace

int main(int argc, char** argv) {
    quor_runtime::start(&trivial_suite_root, argc, argv);
}
