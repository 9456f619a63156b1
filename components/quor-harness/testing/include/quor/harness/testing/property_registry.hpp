#pragma once
// A registry of property tests, each with a planted fault whose minimal failing input is known
// (a range summed one short, byte-sized loads that wrap past 255, distinct values miscounted in
// vectors of three or more with a repeated value), besides properties that pass, fail through
// an error value or an exception, stop shrinking at their limit, give up on a filter, and fail
// only one time in a thousand.

#include "quor/harness/registry.hpp"

namespace quor_harness_property {

[[nodiscard]] quor_harness::Registry property_registry();

}  // namespace quor_harness_property

// Properties whose cases run in processes of their own, with a planted fault that crashes, exits
// or hangs on a known value, or crashes on a vector with a repeated value (minimal: [0, 0]).
namespace quor_harness_process_property {

[[nodiscard]] quor_harness::Registry process_property_registry();

}  // namespace quor_harness_process_property
