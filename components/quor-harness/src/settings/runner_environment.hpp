#pragma once
// The test-runner protocol that Bazel defines (and other runners follow), as the environment
// sets it (the runner's rows of environment.hpp): sharding a run across processes, the shard
// status file, the XML output file and the premature-exit file.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "quor/harness/environment.hpp"

namespace quor_harness {

struct Shard {
    std::size_t index;  // below total
    std::size_t total;  // at least 1
};

struct RunnerEnvironment {
    std::optional<Shard> shard;  // both shard variables set
    std::optional<std::string> shard_status_file;
    std::optional<std::string> xml_output_file;
    std::optional<std::string> premature_exit_file;
};

// The error names the variable at fault and its value: a shard variable that is not a decimal
// number, a total of 0, an index not below the total, or one of the two set without the other.
[[nodiscard]] std::expected<RunnerEnvironment, std::string> read_runner_environment(
    const Environment& environment);

}  // namespace quor_harness
