/*
 * Supplies small tests with known endings, among them a pass, several kinds of failure, ignored
 * tests, expected failures, output and a delay. They register themselves, and fixture_registry
 * gathers them by namespace for a caller to run.
 */
#include "quor/harness/testing/fixture_registry.hpp"

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "quor/harness/registered_tests.hpp"
#include "quor/harness/registration.hpp"
#include "quor/runtime/assert.hpp"
#include "quor/runtime/error.hpp"
#include "quor/runtime/print.hpp"

namespace quor_harness_fixture {
namespace {

using quor_runtime::Result;

Result<void> check_tile_count() {
    quor_runtime::print_stdout("checking the tile count\n");
    const int tiles = 2 + 2;
    // 4 is not 5, so the helper ends here, and the failure arises outside the body of the test
    // that called it.
    QUOR_ASSERT_EQ(tiles, 5);
    return {};
}

}  // namespace

namespace fixture {

// Shared by two tests: "no tile at (3, 4)" contains the text, "the binding is empty" does not.
constexpr quor_harness::TestFlags must_fail_with_no_tile{
    .expected_failure = quor_harness::FailureContaining{"no tile"}};

QUOR_TEST(assertion_fails) {
    return check_tile_count();
}

QUOR_TEST(error_value_fails) {
    return quor_runtime::fail_with("the tile count was {}", 7);
}

QUOR_TEST(exception_escapes) {
    throw std::runtime_error("the tile map is corrupt");
}

// The body would pass if it ran, so only the flag sets this test apart from a plain pass.
QUOR_TEST_WITH(ignored, .ignore = true) {
    return {};
}

QUOR_TEST_WITH(ignored_with_reason, .ignore = true, .ignore_message = "needs a tile array") {
    return {};
}

QUOR_TEST_WITH(must_fail_and_fails, .expected_failure = quor_harness::AnyFailure{}) {
    QUOR_ASSERT(1 + 1 == 3);
    return {};
}

QUOR_TEST_WITH(must_fail_but_passes, .expected_failure = quor_harness::AnyFailure{}) {
    return {};
}

QUOR_TEST_WITH(must_fail_with_other_text, must_fail_with_no_tile) {
    // No return follows in this test: fail() has to leave it by itself.
    quor_runtime::fail("the binding is empty");
}

QUOR_TEST_WITH(must_fail_with_text, must_fail_with_no_tile) {
    quor_runtime::fail("no tile at (3, 4)");
}

QUOR_TEST(passes) {
    return {};
}

QUOR_TEST(prints_invalid_utf8) {
    // The bytes ff and fe occur nowhere in UTF-8, and e2 82 begins a three-byte sequence that the
    // space cuts short.
    quor_runtime::print_stdout("tile \xff\xfe name \xe2\x82 end\n");
    return quor_runtime::fail_with("bad bytes");
}

QUOR_TEST(prints_on_both_streams) {
    quor_runtime::print_stdout("to standard output\n");
    quor_runtime::print_stderr("to standard error\n");
    return {};
}

QUOR_TEST(slow) {
    std::this_thread::sleep_for(std::chrono::milliseconds(slow_test_milliseconds));
    return {};
}

}  // namespace fixture

// The tests above: those of the program under this outermost namespace, which also holds other
// registries' tests wherever the harness's own tests run it.
quor_harness::Registry fixture_registry() {
    // Looked up once, at the first call, and kept for later ones.
    static const std::vector<const quor_harness::TestEntry*> tests =
        quor_harness::registered_tests_under("quor_harness_fixture");
    return tests;
}

}  // namespace quor_harness_fixture
