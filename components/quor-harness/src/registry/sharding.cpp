#include "registry/sharding.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "output/file_sink.hpp"
#include "settings/environment_values.hpp"

namespace quor_harness {
namespace {

std::expected<std::size_t, std::string> shard_number(VariableId variable, std::string_view text) {
    const auto number = parse_value<ValueKind::Number>(variable_name(variable), text);
    if (!number) {
        return std::unexpected(number.error());
    }
    static_assert(sizeof(std::size_t) == sizeof(*number));
    return static_cast<std::size_t>(*number);
}

std::expected<std::optional<Shard>, std::string> read_shard(const Environment& environment) {
    const auto total_text = environment.get(VariableId::TotalShards);
    const auto index_text = environment.get(VariableId::ShardIndex);
    const std::string_view total_name = variable_name(VariableId::TotalShards);
    const std::string_view index_name = variable_name(VariableId::ShardIndex);
    if (!total_text && !index_text) {
        return std::nullopt;
    }
    if (!index_text) {
        return std::unexpected(
            fmt::format("{} is \"{}\", but {} is not set", total_name, *total_text, index_name));
    }
    if (!total_text) {
        return std::unexpected(
            fmt::format("{} is \"{}\", but {} is not set", index_name, *index_text, total_name));
    }
    const auto total = shard_number(VariableId::TotalShards, *total_text);
    if (!total) {
        return std::unexpected(total.error());
    }
    if (*total == 0) {
        return std::unexpected(
            fmt::format("{} is \"{}\", but it should be at least 1", total_name, *total_text));
    }
    const auto index = shard_number(VariableId::ShardIndex, *index_text);
    if (!index) {
        return std::unexpected(index.error());
    }
    if (*index >= *total) {
        return std::unexpected(fmt::format("{} is \"{}\", but it should be below {} ({})",
                                           index_name, *index_text, total_name, *total));
    }
    return Shard{.index = *index, .total = *total};
}

}  // namespace

std::expected<RunnerEnvironment, std::string> read_runner_environment(
    const Environment& environment) {
    auto shard = read_shard(environment);
    if (!shard) {
        return std::unexpected(shard.error());
    }
    // Paths: any text is one.
    return RunnerEnvironment{
        .shard = *shard,
        .shard_status_file = *read_variable<VariableId::ShardStatusFile>(environment),
        .xml_output_file = *read_variable<VariableId::XmlOutputFile>(environment),
        .premature_exit_file = *read_variable<VariableId::PrematureExitFile>(environment),
    };
}

void keep_shard(Selection& selection, Shard shard) {
    std::vector<SelectedTest> kept;
    for (std::size_t position = shard.index; position < selection.tests.size();
         position += shard.total) {
        kept.push_back(selection.tests[position]);
    }
    selection.filtered_out += selection.tests.size() - kept.size();
    selection.tests = std::move(kept);
}

WriteResult touch_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return std::unexpected(IoError{errno});
    }
    // Now, for both the access and the modification time.
    const int touched = ::futimens(fd, nullptr);
    const int error = errno;
    ::close(fd);
    if (touched != 0) {
        return std::unexpected(IoError{error});
    }
    return {};
}

std::expected<PrematureExitFile, IoError> PrematureExitFile::create(const std::string& path) {
    auto [directory_path, name] = split_path(path);
    if (name.empty()) {
        // A directory's path: the error its creation meets.
        if (const auto touched = touch_file(path); !touched) {
            return std::unexpected(touched.error());
        }
    }
    const auto directory =
        above_standard_streams(::open(directory_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!directory) {
        return std::unexpected(directory.error());
    }
    PrematureExitFile file(*directory, std::move(name));
    const int fd = ::openat(*directory, file.name_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        const IoError error{errno};
        file.name_.clear();  // nothing to remove
        return std::unexpected(error);
    }
    // Now, for both the access and the modification time, should the file be there already.
    const int touched = ::futimens(fd, nullptr);
    const int error = errno;
    ::close(fd);
    if (touched != 0) {
        file.name_.clear();  // left, as a file that could not be touched is
        return std::unexpected(IoError{error});
    }
    return file;
}

PrematureExitFile::PrematureExitFile(PrematureExitFile&& other) noexcept
    : directory_(std::exchange(other.directory_, -1)), directory_file_(other.directory_file_),
      name_(std::move(other.name_)) {}

PrematureExitFile::~PrematureExitFile() {
    if (directory_ < 0 || !is_same_file(directory_, directory_file_)) {
        return;
    }
    if (!name_.empty()) {
        ::unlinkat(directory_, name_.c_str(), 0);
    }
    ::close(directory_);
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
