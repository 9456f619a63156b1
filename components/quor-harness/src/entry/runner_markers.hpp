#pragma once
// What a test runner's variables ask of the harness when it starts (runner_environment.hpp):
// the shard status file touched, and the premature-exit file created, to be removed when the
// harness ends normally.

#include <expected>
#include <optional>
#include <string>

#include "output/file_identity.hpp"
#include "quor/harness/io_error.hpp"
#include "settings/runner_environment.hpp"

namespace quor_harness {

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
