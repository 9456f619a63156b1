#pragma once
// A run's share of the selected tests when a test runner shards the run across processes
// (runner_environment.hpp).

#include "registry/selection.hpp"
#include "settings/runner_environment.hpp"

namespace quor_harness {

// Keeps the tests whose position in the selection, modulo the total, is the shard's index; the
// others count as filtered out.
void keep_shard(Selection& selection, Shard shard);

}  // namespace quor_harness
