#include "quor-harness/src/harness.hpp"

#include <cstdio>
#include <cstdlib>

namespace quor_harness {

// Placeholder until the harness is written: there is nothing to run yet.
void test_main_static(Registry) {
    std::fputs("quor-tests: the harness is not built yet; no test was run\n", stderr);
    std::exit(101);
}

}  // namespace quor_harness
