/*
 * Tests whose outcome depends on how often they have been run: most go wrong on the first try and
 * end differently on a later one. Each asks `this_try` for its number, which is counted in a file
 * named after the test, so that the count survives a try that crashes, exits or hangs. The
 * directory of these files must be named in the environment, and counting starts over only when
 * the files are gone.
 */
#include "quor/harness/testing/retry_registry.hpp"

#include <sys/mman.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>
#include <vector>

#include "quor/harness/registered_tests.hpp"
#include "quor/harness/registration.hpp"
#include "quor/runtime/assert.hpp"
#include "quor/runtime/error.hpp"
#include "quor/runtime/print.hpp"

namespace quor_harness_retry {
namespace {

using quor_runtime::Result;

// This try's number, counted from 1, from the count in the test's file, which it then raises.
int this_try(std::string_view test) {
    const char* const directory = std::getenv("QUOR_RETRY_FIXTURE_DIR");
    QUOR_ASSERT(directory != nullptr, "QUOR_RETRY_FIXTURE_DIR is not set");
    const std::filesystem::path count_file = std::filesystem::path(directory) / test;
    int tries = 0;
    // With no file yet the read fails and `tries` stays 0, so the first try gets number 1.
    std::ifstream(count_file) >> tries;
    ++tries;
    std::ofstream out(count_file, std::ios::trunc);
    out << tries;
    // Closed before the check, so that an error in writing out the buffer shows in `good()`, and
    // before the test goes on, so that a crash cannot lose the count.
    out.close();
    QUOR_ASSERT(out.good(), "the count of tries cannot be written to {}", count_file.string());
    quor_runtime::print_stdout(fmt::format("try {}\n", tries));
    return tries;
}

void sleep_for_a_slow_try() {
    std::this_thread::sleep_for(std::chrono::milliseconds(slow_try_milliseconds));
}

}  // namespace

namespace retry {

QUOR_TEST(crashes_first_try) {
    if (this_try("crashes_first_try") == 1) {
        // A page that may not be touched: a real fault, which no sanitizer stops first.
        void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int*>(page) = 1;
    }
    return Result<void>{};
}

QUOR_TEST(exits_first_try) {
    if (this_try("exits_first_try") == 1) {
        // Ends the process with a status of success before the test has returned a result.
        std::exit(0);
    }
    return Result<void>{};
}

QUOR_TEST(fails_every_try) {
    // The message changes with each try: 7 on the first, 8 on the second.
    return quor_runtime::fail_with("the tile count was {}", 6 + this_try("fails_every_try"));
}

QUOR_TEST(fails_first_try) {
    QUOR_ASSERT_NE(this_try("fails_first_try"), 1);
    return Result<void>{};
}

QUOR_TEST(fails_first_try_slowly) {
    // Asked once and kept, because each call raises the count.
    const int number = this_try("fails_first_try_slowly");
    if (number == 1) {
        sleep_for_a_slow_try();
    }
    QUOR_ASSERT_NE(number, 1);
    return Result<void>{};
}

QUOR_TEST(hangs_first_try) {
    if (this_try("hangs_first_try") == 1) {
        // If nothing stops it, the first try passes after this sleep.
        std::this_thread::sleep_for(std::chrono::seconds(hang_seconds));
    }
    return Result<void>{};
}

// Expecting a failure turns the outcomes round: on the first try the check holds, which is not
// what is expected, and from the second on it fails as it should.
QUOR_TEST_WITH(must_fail_passes_first_try, .expected_failure = quor_harness::AnyFailure{}) {
    QUOR_ASSERT_EQ(this_try("must_fail_passes_first_try"), 1);
    return Result<void>{};
}

// The number is not needed, but the call still records that a try took place.
QUOR_TEST(passes) {
    (void)this_try("passes");
    return Result<void>{};
}

QUOR_TEST(skips_after_failing) {
    const int number = this_try("skips_after_failing");
    QUOR_ASSERT_NE(number, 1);
    // Reached from the second try on, so the first message reads "no tile array on try 2".
    QUOR_SKIP("no tile array on try {}", number);
}

QUOR_TEST(slow_first_try) {
    if (this_try("slow_first_try") == 1) {
        sleep_for_a_slow_try();
    }
    return Result<void>{};
}

}  // namespace retry

// The tests above: those of the program under this outermost namespace.
quor_harness::Registry retry_registry() {
    // Looked up on the first call only; later calls use the same list.
    static const std::vector<const quor_harness::TestEntry*> tests =
        quor_harness::registered_tests_under("quor_harness_retry");
    return tests;
}

}  // namespace quor_harness_retry
