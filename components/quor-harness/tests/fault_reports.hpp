#pragma once
// Reports of the fault fixture that more than one test compares whole, with the figures that vary
// from run to run masked.

#include <string_view>

// fault::asserts, fault::hangs (left running past QUOR_TEST_TIMEOUT=1) and fault::passes, on one
// thread.
inline constexpr std::string_view a_test_left_running_report = R"(
running 3 tests
test fault::asserts ... FAILED
test fault::hangs ... FAILED
test fault::passes ... ok

failures:

---- fault::asserts stdout ----

thread 'fault::asserts' (ID) panicked at components/quor-harness/testing/src/fault_registry.cpp:L:C:
assertion `left == right` failed
  left: 4
 right: 5
note: run with `QUOR_BACKTRACE=1` environment variable to display a backtrace

---- fault::hangs stdout ----
waiting for a notification that never comes
test still running after 1 seconds


failures:
    fault::asserts
    fault::hangs

test result: FAILED. 1 passed; 2 failed; 0 ignored; 0 measured; 12 filtered out; finished in X.XXs

)";
