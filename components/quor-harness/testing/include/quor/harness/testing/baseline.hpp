#pragma once
// Expected reports kept as files beside the tests that compare against them (a folder
// `tests/baselines/` of the component), so that a change to a report reads as a diff of a file.
//
// To regenerate them after an intended change: run the tests with QUOR_UPDATE_BASELINES=1 in the
// environment (`QUOR_UPDATE_BASELINES=1 ctest -R Report`), then read `git diff` of the baselines:
// every changed line is a changed byte of a report.

#include <filesystem>
#include <string>
#include <string_view>

namespace quor_harness_testing {

// The text of `file`. With QUOR_UPDATE_BASELINES set and not "0", `file` is first written with
// `actual` (its folders created), so that the comparison that follows passes and the file shows
// the change. Throws std::runtime_error when the file cannot be read or written.
[[nodiscard]] std::string baseline(const std::filesystem::path& file, std::string_view actual);

#ifdef QUOR_BASELINES_DIR
// The same for the file `name` below the folder of baselines of the test program that includes
// this, which defines QUOR_BASELINES_DIR.
[[nodiscard]] inline std::string baseline(const char* name, std::string_view actual) {
    return baseline(std::filesystem::path(QUOR_BASELINES_DIR) / name, actual);
}
#endif

}  // namespace quor_harness_testing
