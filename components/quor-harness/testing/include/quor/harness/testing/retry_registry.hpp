#pragma once
// A registry of tests that fail on some tries and pass on others, for runs that retry failed
// tests (QUOR_TEST_RETRIES): a test that fails on its first try only (plainly, slowly, by
// crashing, by exiting, by hanging, by running over its time, or by passing where it must fail),
// one that fails every try, one that skips itself after failing, and one that passes.
//
// Each test counts its tries in a file named after it in the directory that
// QUOR_RETRY_FIXTURE_DIR names, outside the process: a try in a process of its own sees the tries
// before it as a try on a new thread does. A test fails when the variable is not set.

#include "quor/harness/registry.hpp"

namespace quor_harness_retry {

[[nodiscard]] quor_harness::Registry retry_registry();

// How long retry::fails_first_try_slowly takes before it fails, and retry::slow_first_try before
// it passes, on their first try.
inline constexpr int slow_try_milliseconds = 600;

// How long retry::hangs_first_try sleeps on its first try.
inline constexpr int hang_seconds = 30;

}  // namespace quor_harness_retry
