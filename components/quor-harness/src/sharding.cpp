/*
 * Carries out the test runner's side of a run: which share of the tests this process takes, and
 * which marker files it leaves. `read_runner_environment` yields the checked shard and the file
 * paths; `keep_shard` then thins the selection, and `mark_start` creates the files. The
 * premature-exit file is tied to the lifetime of a `PrematureExitFile`, so the markers must be
 * kept until the run has ended in order.
 */
#include "sharding.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "decimal.hpp"

namespace quor_harness {
namespace {

std::expected<std::size_t, std::string> shard_number(std::string_view variable,
                                                     std::string_view value) {
    const auto number = parse_decimal(value);
    if (!number) {
        return std::unexpected(fmt::format("{} is \"{}\", but it should be a number (error: {})",
                                           variable, value, number.error()));
    }
    // Matters where `size_t` is narrower than the parsed number: the cast below would wrap a large
    // value into a small, plausible one.
    if (*number > std::numeric_limits<std::size_t>::max()) {
        return std::unexpected(fmt::format("{} is \"{}\", but it should be a number (error: {})",
                                           variable, value,
                                           "number too large to fit in target type"));
    }
    return static_cast<std::size_t>(*number);
}

// The result upholds what `keep_shard` relies on: a total of at least 1 and an index below it.
std::expected<std::optional<Shard>, std::string> read_shard(const Environment& environment) {
    const auto total_text = environment.get(total_shards_variable);
    const auto index_text = environment.get(shard_index_variable);
    if (!total_text && !index_text) {
        return std::nullopt;
    }
    if (!index_text) {
        return std::unexpected(fmt::format("{} is \"{}\", but {} is not set", total_shards_variable,
                                           *total_text, shard_index_variable));
    }
    if (!total_text) {
        return std::unexpected(fmt::format("{} is \"{}\", but {} is not set", shard_index_variable,
                                           *index_text, total_shards_variable));
    }
    const auto total = shard_number(total_shards_variable, *total_text);
    if (!total) {
        return std::unexpected(total.error());
    }
    if (*total == 0) {
        return std::unexpected(fmt::format("{} is \"{}\", but it should be at least 1",
                                           total_shards_variable, *total_text));
    }
    const auto index = shard_number(shard_index_variable, *index_text);
    if (!index) {
        return std::unexpected(index.error());
    }
    if (*index >= *total) {
        return std::unexpected(fmt::format("{} is \"{}\", but it should be below {} ({})",
                                           shard_index_variable, *index_text, total_shards_variable,
                                           *total));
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
    return RunnerEnvironment{
        .shard = *shard,
        .shard_status_file = environment.get(shard_status_file_variable),
        .xml_output_file = environment.get(xml_output_file_variable),
        .premature_exit_file = environment.get(premature_exit_file_variable),
    };
}

// Deals the tests out in turn: of 7 tests, shard 1 of 3 keeps positions 1 and 4, while shards 0
// and 2 take 0, 3, 6 and 2, 5. The shards cover the selection without overlap only if each process
// has the same tests in the same order. A shard whose index is past the end keeps none.
void keep_shard(Selection& selection, Shard shard) {
    std::vector<SelectedTest> kept;
    // The step is the total, so a total of 0 would never advance.
    for (std::size_t position = shard.index; position < selection.tests.size();
         position += shard.total) {
        kept.push_back(selection.tests[position]);
    }
    // Tests left to other shards count as filtered out, 5 in the example above. The old size is
    // needed, so this comes before the list is replaced.
    selection.filtered_out += selection.tests.size() - kept.size();
    selection.tests = std::move(kept);
}

// Creates the file or renews its times. Without `O_TRUNC`, the content of an existing file stays,
// and merely opening it would not change its times, hence the explicit call.
WriteResult touch_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return std::unexpected(IoError{errno});
    }
    // Now, for both the access and the modification time.
    const int touched = ::futimens(fd, nullptr);
    // Saved before `close`, which may overwrite `errno`.
    const int error = errno;
    ::close(fd);
    if (touched != 0) {
        return std::unexpected(IoError{error});
    }
    return {};
}

// The object exists only once the file does, so a failed touch leaves nothing for a destructor to
// remove.
std::expected<PrematureExitFile, IoError> PrematureExitFile::create(std::string path) {
    if (const auto touched = touch_file(path); !touched) {
        return std::unexpected(touched.error());
    }
    return PrematureExitFile(std::move(path));
}

// A moved-from optional would still hold a value, and its destructor would delete the file while
// the new owner needs it; the exchange empties it.
PrematureExitFile::PrematureExitFile(PrematureExitFile&& other) noexcept
    : path_(std::exchange(other.path_, std::nullopt)) {}

// Removes the file when the owner goes away normally. A process that dies without running
// destructors leaves it behind, which is how a runner can tell.
PrematureExitFile::~PrematureExitFile() {
    if (path_) {
        ::unlink(path_->c_str());
    }
}

// If the status file cannot be touched, `markers` is destroyed on the way out and takes the
// premature-exit file with it, so a refused start is not mistaken for a crash.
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
