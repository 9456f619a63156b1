#pragma once
// What a test runner's variables ask of the harness when it starts (runner_environment.hpp):
// the shard status file touched, and the premature-exit file created, to be removed when the
// harness ends normally.

#include <expected>
#include <optional>
#include <string>

#include "quor/harness/io_error.hpp"
#include "settings/runner_environment.hpp"

namespace quor_harness {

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
