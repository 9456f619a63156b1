/*
 * Holds tests that end badly on purpose, by abort, exit, failed assertion, stack overflow, null
 * write, stray exception or oversleeping, beside one that passes and one that leaves a thread
 * running. Each function is described by a constant entry with its name, position and address; the
 * entries are gathered in one sorted array, which fault_registry() returns. A new test therefore
 * needs a function, an entry and a place in the array.
 */
#include "quor-harness/tests/fault_registry.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <thread>

#include "quor-harness/src/result_adaptor.hpp"
#include "quor-runtime/src/assert.hpp"

namespace quor_harness_fault {
namespace {

using quor_harness::TestEntry;
using quor_harness::TestOutcome;

// Deep enough to run through any stack; each frame keeps its buffer alive across the call.
int recurse(int depth) {
    // Stops before depth + 1 could overflow int. At 1 KiB or more a frame, an 8 MiB stack is gone
    // in fewer than 8192 calls, long before this.
    if (depth == std::numeric_limits<int>::max()) {
        return 0;
    }
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    // Reading the frame after the call keeps this from being a tail call, which could reuse one
    // frame and never run out of stack.
    return recurse(depth + 1) + frame[0];
}

TestOutcome aborts() { std::abort(); }

TestOutcome asserts() {
    QUOR_ASSERT_EQ(2 + 2, 5);
    return {};
}

TestOutcome exits_with_three() { std::exit(3); }

TestOutcome exits_with_zero() { std::exit(0); }

TestOutcome leaks_a_printing_thread() {
    // Static, because the detached thread may still touch it after the test has returned.
    static std::atomic<bool> printed{false};
    std::thread([] {
        std::printf("printed by a thread the test left running\n");
        // Flushed before the flag is set, so the text has left stdio's buffer by the time the test
        // returns.
        std::fflush(stdout);
        printed = true;
        std::this_thread::sleep_for(std::chrono::hours(1));
    }).detach();
    while (!printed) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return {};
}

TestOutcome overflows_stack() { return recurse(0) == 0 ? TestOutcome{} : TestOutcome{}; }

TestOutcome passes() { return {}; }

TestOutcome segfaults() {
    // The pointer itself is volatile, so the compiler cannot foresee the null and drop the store.
    int volatile* volatile nowhere = nullptr;
    *nowhere = 1;
    return {};
}

TestOutcome sleeps_past_limit() {
    std::this_thread::sleep_for(std::chrono::seconds(sleep_seconds));
    return {};
}

// An int is no std::exception, so only a handler for int or for everything catches it.
TestOutcome throws_42() { throw 42; }

// Positions are those of each entry function's name in this file.
constexpr std::string_view source = "components/quor-harness/tests/fault_registry.cpp";

// Columns count from 1 and the end is exclusive: the return type and a space fill columns 1 to 12,
// so the name starts at 13, and six letters end it at 19.
constexpr TestEntry aborts_entry{
    .name = "fault::aborts",
    .source_path = source, .start_line = 30, .start_col = 13, .end_line = 30, .end_col = 19,
    .function = &aborts};
constexpr TestEntry exits_with_three_entry{
    .name = "fault::exits_with_three",
    .source_path = source, .start_line = 37, .start_col = 13, .end_line = 37, .end_col = 29,
    .function = &exits_with_three};
constexpr TestEntry exits_with_zero_entry{
    .name = "fault::exits_with_zero",
    .source_path = source, .start_line = 39, .start_col = 13, .end_line = 39, .end_col = 28,
    .function = &exits_with_zero};
constexpr TestEntry asserts_entry{
    .name = "fault::asserts",
    .source_path = source, .start_line = 32, .start_col = 13, .end_line = 32, .end_col = 20,
    .function = &asserts};
constexpr TestEntry leaks_a_printing_thread_entry{
    .name = "fault::leaks_a_printing_thread",
    .source_path = source, .start_line = 41, .start_col = 13, .end_line = 41, .end_col = 36,
    .function = &leaks_a_printing_thread};
constexpr TestEntry overflows_stack_entry{
    .name = "fault::overflows_stack",
    .source_path = source, .start_line = 55, .start_col = 13, .end_line = 55, .end_col = 28,
    .function = &overflows_stack};
constexpr TestEntry passes_entry{
    .name = "fault::passes",
    .source_path = source, .start_line = 57, .start_col = 13, .end_line = 57, .end_col = 19,
    .function = &passes};
constexpr TestEntry segfaults_entry{
    .name = "fault::segfaults",
    .source_path = source, .start_line = 59, .start_col = 13, .end_line = 59, .end_col = 22,
    .function = &segfaults};
constexpr TestEntry sleeps_past_limit_entry{
    .name = "fault::sleeps_past_limit",
    .source_path = source, .start_line = 65, .start_col = 13, .end_line = 65, .end_col = 30,
    .function = &sleeps_past_limit};
constexpr TestEntry throws_42_entry{
    .name = "fault::throws_42",
    .source_path = source, .start_line = 70, .start_col = 13, .end_line = 70, .end_col = 22,
    .function = &throws_42};

constexpr std::array<const TestEntry*, 10> entries{
    &aborts_entry,
    &asserts_entry,
    &exits_with_three_entry,
    &exits_with_zero_entry,
    &leaks_a_printing_thread_entry,
    &overflows_stack_entry,
    &passes_entry,
    &segfaults_entry,
    &sleeps_past_limit_entry,
    &throws_42_entry,
};
static_assert(quor_harness::is_sorted_by_name(entries),
              "the registry must be in byte-wise order of full names");

}  // namespace

// The array and its entries have static storage, so they last as long as the process.
quor_harness::Registry fault_registry() {
    return entries;
}

}  // namespace quor_harness_fault
