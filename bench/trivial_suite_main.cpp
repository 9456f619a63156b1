// A suite of many trivial tests, run as a process of its own by the isolation benchmark.
// QUOR_BENCH_TEST_COUNT sets how many (default 1000, at most 10000): the first of the 10,000
// numbered tests built at compile time.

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

using TrivialRegistry = quor_harness_testing::NumberedRegistry<10'000, &trivial>;

void trivial_suite_root() {
    const char* configured = std::getenv("QUOR_BENCH_TEST_COUNT");
    const std::size_t count = configured != nullptr ? std::stoul(configured) : 1000;
    const quor_harness::Registry registry = TrivialRegistry::registry();
    if (count > registry.size()) {
        std::fprintf(stderr, "QUOR_BENCH_TEST_COUNT is %zu; at most %zu tests are built\n", count,
                     registry.size());
        std::exit(2);
    }
    quor_harness::test_main_static(registry.first(count));
}

}  // namespace

int main(int argc, char** argv) {
    quor_runtime::start(&trivial_suite_root, argc, argv);
}
