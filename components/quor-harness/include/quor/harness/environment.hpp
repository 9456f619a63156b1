#pragma once
// The environment variables that configure the harness, and a lookup of them that tests can
// replace.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quor_harness {

// Number of tests run at once when --test-threads is not given (a positive decimal integer).
inline constexpr std::string_view test_threads_variable = "QUOR_TEST_THREADS";
// Output capture is off when this is set to anything but "0".
inline constexpr std::string_view no_capture_variable = "QUOR_TEST_NOCAPTURE";
// Stack size of the threads that run tests, in bytes.
inline constexpr std::string_view min_stack_variable = "QUOR_MIN_STACK";
// With -Z unstable-options: the tests are shuffled when this is set to anything but "0", as with
// --shuffle.
inline constexpr std::string_view shuffle_variable = "QUOR_TEST_SHUFFLE";
// With -Z unstable-options: the seed of the shuffled order when --shuffle-seed is not given.
inline constexpr std::string_view shuffle_seed_variable = "QUOR_TEST_SHUFFLE_SEED";
// Each test runs in a process of its own when this is set to anything but "0" (unless
// --force-run-in-process is given).
inline constexpr std::string_view isolate_variable = "QUOR_TEST_ISOLATE";
// With tests in processes of their own: a test still running after this many seconds is killed.
inline constexpr std::string_view test_timeout_variable = "QUOR_TEST_TIMEOUT";
// Set (to anything) by the development toolchain; only then is -Z accepted.
inline constexpr std::string_view bootstrap_variable = "QUOR_BOOTSTRAP";

// The variables by which a test runner (Bazel, CTest scripts, CI) drives the harness; they need
// no -Z unstable-options. Read by read_runner_environment (sharding.hpp).
// Sharding: both set, the run covers only shard TEST_SHARD_INDEX of TEST_TOTAL_SHARDS.
inline constexpr std::string_view total_shards_variable = "TEST_TOTAL_SHARDS";
inline constexpr std::string_view shard_index_variable = "TEST_SHARD_INDEX";
// A file that the harness creates or touches, to tell the runner that it understands sharding.
inline constexpr std::string_view shard_status_file_variable = "TEST_SHARD_STATUS_FILE";
// A file that the junit report of the run is written to as well.
inline constexpr std::string_view xml_output_file_variable = "XML_OUTPUT_FILE";
// A file created when the harness starts and removed when it ends normally.
inline constexpr std::string_view premature_exit_file_variable = "TEST_PREMATURE_EXIT_FILE";

class Environment {
public:
    using Lookup = std::function<std::optional<std::string>(std::string_view name)>;

    explicit Environment(Lookup lookup) : lookup_(std::move(lookup)) {}

    [[nodiscard]] std::optional<std::string> get(std::string_view name) const {
        return lookup_(name);
    }

    [[nodiscard]] static Environment of_process();
    [[nodiscard]] static Environment of(std::map<std::string, std::string, std::less<>> variables);

private:
    Lookup lookup_;
};

}  // namespace quor_harness
