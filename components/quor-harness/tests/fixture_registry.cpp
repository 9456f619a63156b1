#include "quor-harness/tests/fixture_registry.hpp"

#include <array>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "quor-harness/src/result_adaptor.hpp"
#include "quor-runtime/src/assert.hpp"
#include "quor-runtime/src/error.hpp"
#include "quor-runtime/src/print.hpp"

namespace quor_harness_fixture {
namespace {

using quor_harness::adapt_result;
using quor_harness::TestEntry;
using quor_harness::TestOutcome;
using quor_runtime::Result;

Result<void> check_tile_count() {
    quor_runtime::print_stdout("checking the tile count\n");
    const int tiles = 2 + 2;
    QUOR_ASSERT_EQ(tiles, 5);
    return {};
}

Result<void> succeed() {
    return {};
}

TestOutcome assertion_fails() { return adapt_result(check_tile_count()); }

TestOutcome error_value_fails() {
    return adapt_result(quor_runtime::fail_with("the tile count was {}", 7));
}

TestOutcome exception_escapes() {
    throw std::runtime_error("the tile map is corrupt");
}

TestOutcome ignored() { return adapt_result(succeed()); }

TestOutcome ignored_with_reason() { return adapt_result(succeed()); }

TestOutcome must_fail_and_fails() {
    QUOR_ASSERT(1 + 1 == 3);
    return adapt_result(succeed());
}

TestOutcome must_fail_but_passes() { return adapt_result(succeed()); }

TestOutcome must_fail_with_other_text() {
    quor_runtime::fail("the binding is empty");
}

TestOutcome must_fail_with_text() {
    quor_runtime::fail("no tile at (3, 4)");
}

TestOutcome passes() { return adapt_result(succeed()); }

TestOutcome prints_invalid_utf8() {
    quor_runtime::print_stdout("tile \xff\xfe name \xe2\x82 end\n");
    return adapt_result(quor_runtime::fail_with("bad bytes"));
}

TestOutcome prints_on_both_streams() {
    quor_runtime::print_stdout("to standard output\n");
    quor_runtime::print_stderr("to standard error\n");
    return adapt_result(succeed());
}

TestOutcome slow() {
    std::this_thread::sleep_for(std::chrono::milliseconds(slow_test_milliseconds));
    return adapt_result(succeed());
}

// Positions are those of each entry function's name in this file.
constexpr std::string_view source = "components/quor-harness/tests/fixture_registry.cpp";

constexpr TestEntry assertion_fails_entry{
    .name = "fixture::assertion_fails",
    .source_path = source, .start_line = 32, .start_col = 13, .end_line = 32, .end_col = 28,
    .function = &assertion_fails};
constexpr TestEntry error_value_fails_entry{
    .name = "fixture::error_value_fails",
    .source_path = source, .start_line = 34, .start_col = 13, .end_line = 34, .end_col = 30,
    .function = &error_value_fails};
constexpr TestEntry exception_escapes_entry{
    .name = "fixture::exception_escapes",
    .source_path = source, .start_line = 38, .start_col = 13, .end_line = 38, .end_col = 30,
    .function = &exception_escapes};
constexpr TestEntry ignored_entry{
    .name = "fixture::ignored",
    .ignore = true,
    .source_path = source, .start_line = 42, .start_col = 13, .end_line = 42, .end_col = 20,
    .function = &ignored};
constexpr TestEntry ignored_with_reason_entry{
    .name = "fixture::ignored_with_reason",
    .ignore = true,
    .ignore_message = "needs a tile array",
    .source_path = source, .start_line = 44, .start_col = 13, .end_line = 44, .end_col = 32,
    .function = &ignored_with_reason};
constexpr TestEntry must_fail_and_fails_entry{
    .name = "fixture::must_fail_and_fails",
    .source_path = source, .start_line = 46, .start_col = 13, .end_line = 46, .end_col = 32,
    .expected_failure = quor_harness::AnyFailure{},
    .function = &must_fail_and_fails};
constexpr TestEntry must_fail_but_passes_entry{
    .name = "fixture::must_fail_but_passes",
    .source_path = source, .start_line = 51, .start_col = 13, .end_line = 51, .end_col = 33,
    .expected_failure = quor_harness::AnyFailure{},
    .function = &must_fail_but_passes};
constexpr TestEntry must_fail_with_other_text_entry{
    .name = "fixture::must_fail_with_other_text",
    .source_path = source, .start_line = 53, .start_col = 13, .end_line = 53, .end_col = 38,
    .expected_failure = quor_harness::FailureContaining{"no tile"},
    .function = &must_fail_with_other_text};
constexpr TestEntry must_fail_with_text_entry{
    .name = "fixture::must_fail_with_text",
    .source_path = source, .start_line = 57, .start_col = 13, .end_line = 57, .end_col = 32,
    .expected_failure = quor_harness::FailureContaining{"no tile"},
    .function = &must_fail_with_text};
constexpr TestEntry passes_entry{
    .name = "fixture::passes",
    .source_path = source, .start_line = 61, .start_col = 13, .end_line = 61, .end_col = 19,
    .function = &passes};
constexpr TestEntry prints_invalid_utf8_entry{
    .name = "fixture::prints_invalid_utf8",
    .source_path = source, .start_line = 63, .start_col = 13, .end_line = 63, .end_col = 32,
    .function = &prints_invalid_utf8};
constexpr TestEntry prints_on_both_streams_entry{
    .name = "fixture::prints_on_both_streams",
    .source_path = source, .start_line = 68, .start_col = 13, .end_line = 68, .end_col = 35,
    .function = &prints_on_both_streams};
constexpr TestEntry slow_entry{
    .name = "fixture::slow",
    .source_path = source, .start_line = 74, .start_col = 13, .end_line = 74, .end_col = 17,
    .function = &slow};

constexpr std::array<const TestEntry*, 13> entries{
    &assertion_fails_entry,
    &error_value_fails_entry,
    &exception_escapes_entry,
    &ignored_entry,
    &ignored_with_reason_entry,
    &must_fail_and_fails_entry,
    &must_fail_but_passes_entry,
    &must_fail_with_other_text_entry,
    &must_fail_with_text_entry,
    &passes_entry,
    &prints_invalid_utf8_entry,
    &prints_on_both_streams_entry,
    &slow_entry,
};
static_assert(quor_harness::is_sorted_by_name(entries),
              "the registry must be in byte-wise order of full names");

}  // namespace

quor_harness::Registry fixture_registry() {
    return entries;
}

}  // namespace quor_harness_fixture
