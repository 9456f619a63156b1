#pragma once
// The test-runner protocol that Bazel defines (and other runners follow): sharding a run across
// processes, the shard status file, the XML output file and the premature-exit file, all set
// through environment variables (the runner's rows of environment.hpp).

#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "output/file_identity.hpp"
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
// dies before that (a crash, a kill) leaves the file behind for the runner to see. Both go
// through a descriptor of the file's directory, taken when the file is created, so that a test
// that changes the working directory does not move a relative path elsewhere; a test that closes
// that descriptor leaves the file behind.
class PrematureExitFile {
public:
    [[nodiscard]] static std::expected<PrematureExitFile, IoError> create(const std::string& path);

    PrematureExitFile(PrematureExitFile&& other) noexcept;
    PrematureExitFile& operator=(PrematureExitFile&&) = delete;
    ~PrematureExitFile();

private:
    PrematureExitFile(int directory, std::string name)
        : directory_(directory), directory_file_(identity_of(directory)), name_(std::move(name)) {}
    int directory_;  // -1 once moved from
    std::optional<FileIdentity> directory_file_;
    std::string name_;
};

// What the runner's variables ask of the harness before anything runs: the status file
// touched and the premature-exit file created.
struct RunnerMarkers {
    std::optional<PrematureExitFile> premature_exit;
};
[[nodiscard]] std::expected<RunnerMarkers, IoError> mark_start(const RunnerEnvironment& runner);

}  // namespace quor_harness
