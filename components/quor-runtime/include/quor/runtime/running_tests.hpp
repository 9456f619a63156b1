#pragma once
// The tests that are running in the process, as a line that names them needs them when the
// process ends abruptly: a crash on a thread that runs no test, or a signal that ends the
// process. A signal handler reads them on any thread, so they are kept without a lock, and read
// without allocating.

#include <cstddef>
#include <span>
#include <string_view>

namespace quor_runtime {

// While alive, `name` counts among the running tests; it must outlive the mark (a registry name
// does). A test's context holds one for its test (test_context.hpp).
class RunningTestMark {
public:
    explicit RunningTestMark(std::string_view name);
    ~RunningTestMark();
    RunningTestMark(RunningTestMark&& other) noexcept;
    RunningTestMark& operator=(RunningTestMark&& other) noexcept;
    RunningTestMark(const RunningTestMark&) = delete;
    RunningTestMark& operator=(const RunningTestMark&) = delete;

    struct Place;

private:
    void release() noexcept;

    Place* place_;  // null once moved from
};

// Fills `names` with as many of the running tests as it holds, in no particular order, and
// returns how many tests are running. Async-signal-safe.
[[nodiscard]] std::size_t running_tests(std::span<std::string_view> names) noexcept;

}  // namespace quor_runtime
