#pragma once
// The test-runner protocol that Bazel defines (and other runners follow): sharding a run across
// processes, the shard status file, the XML output file and the premature-exit file, all set
// through environment variables (the runner's rows of environment.hpp).

#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "quor/harness/environment.hpp"
#include "quor/harness/io_error.hpp"
#include "registry/selection.hpp"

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

// Keeps the tests whose position in the selection, modulo the total, is the shard's index; the
// others count as filtered out.
void keep_shard(Selection& selection, Shard shard);

// Creates the file, or updates its times when it exists.
[[nodiscard]] WriteResult touch_file(const std::string& path);

// The premature-exit file: created by `create`, removed when its owner ends. A process that
// dies before that (a crash, a kill) leaves the file behind for the runner to see.
class PrematureExitFile {
public:
    [[nodiscard]] static std::expected<PrematureExitFile, IoError> create(std::string path);

    PrematureExitFile(PrematureExitFile&& other) noexcept;
    PrematureExitFile& operator=(PrematureExitFile&&) = delete;
    ~PrematureExitFile();

private:
    explicit PrematureExitFile(std::string path) : path_(std::move(path)) {}
    std::string path_;  // empty once moved from: no file is created at an empty path
};

// What the runner's variables ask of the harness before anything runs: the status file
// touched and the premature-exit file created.
struct RunnerMarkers {
    std::optional<PrematureExitFile> premature_exit;
};
[[nodiscard]] std::expected<RunnerMarkers, IoError> mark_start(const RunnerEnvironment& runner);

}  // namespace quor_harness
