#include "entry/runner_markers.hpp"

#include <unistd.h>

#include <utility>

#include "output/touch_file.hpp"

namespace quor_harness {

std::expected<PrematureExitFile, IoError> PrematureExitFile::create(std::string path) {
    if (const auto touched = touch_file(path); !touched) {
        return std::unexpected(touched.error());
    }
    return PrematureExitFile(std::move(path));
}

PrematureExitFile::PrematureExitFile(PrematureExitFile&& other) noexcept
    : path_(std::exchange(other.path_, std::string())) {}

PrematureExitFile::~PrematureExitFile() {
    if (!path_.empty()) {
        ::unlink(path_.c_str());
    }
}

std::expected<RunnerMarkers, IoError> mark_start(const RunnerEnvironment& runner) {
    RunnerMarkers markers;
    if (runner.premature_exit_file) {
        auto created = PrematureExitFile::create(*runner.premature_exit_file);
        if (!created) {
            return std::unexpected(created.error());
        }
        markers.premature_exit.emplace(std::move(*created));
    }
    if (runner.shard_status_file) {
        if (const auto touched = touch_file(*runner.shard_status_file); !touched) {
            return std::unexpected(touched.error());
        }
    }
    return markers;
}

}  // namespace quor_harness
