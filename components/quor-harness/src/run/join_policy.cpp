/*
 * Picks how the runner waits and joins from the numbers passed in alone, keeping no state.
 */
#include "run/join_policy.hpp"

namespace quor_harness {

Wait how_to_wait(std::size_t running_tests) {
    return running_tests == 1 ? Wait::JoinTheOnlyThread : Wait::TakeTheNextResult;
}

// With 2 threads, 100 µs joins at once and 99 µs waits; with 1 thread, even a second waits.
JoinTime when_to_join(std::size_t thread_count, std::chrono::nanoseconds ran_for) {
    return thread_count > 1 && ran_for >= busy_test ? JoinTime::AtOnce
                                                    : JoinTime::AfterStartingTheNext;
}

}  // namespace quor_harness
