#pragma once
// The context of a test that the harness runs on the calling thread: the runtime's test context
// (quor/runtime/test_context.hpp), which names the test to the crash handler and keeps what its
// checks leave, and beside it what the run tells the test's properties.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include "quor/runtime/test_context.hpp"
#include "settings/property_settings.hpp"

namespace quor_harness {

// A new folder for a try of `test_name` (quor/harness/temp_dir.hpp); aborts the test when it
// cannot be made.
[[nodiscard]] std::filesystem::path make_test_folder(std::string_view test_name);

class TestRunContext final : public quor_runtime::TestContext {
public:
    // `property` must outlive the context. `deadline`: when a process that the test waits for is
    // killed, shortly before the test's time limit, where the thread that runs the test is the
    // one given up at that limit (in-process).
    TestRunContext(std::string_view test_name, const PropertySettings& property,
                   std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt)
        : TestContext(test_name), property_(property), deadline_(deadline) {}

    [[nodiscard]] const PropertySettings& property_settings() const { return property_; }
    [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> deadline() const {
        return deadline_;
    }

    // The test's folder (quor/harness/temp_dir.hpp), made on the first call.
    [[nodiscard]] const std::filesystem::path& temp_dir() {
        if (!temp_dir_) {
            temp_dir_ = make_test_folder(test_name());
        }
        return *temp_dir_;
    }
    // The folder, when the test asked for one.
    [[nodiscard]] const std::optional<std::filesystem::path>& made_temp_dir() const {
        return temp_dir_;
    }

private:
    const PropertySettings& property_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    std::optional<std::filesystem::path> temp_dir_;
};

// What the run tells the properties that run on the calling thread: the settings of the test
// that the harness runs there; null on any other thread.
[[nodiscard]] const PropertySettings* current_property_settings();

// The deadline of a process that the test that the harness runs on the calling thread waits for,
// when it has one there.
[[nodiscard]] std::optional<std::chrono::steady_clock::time_point> current_test_deadline();

}  // namespace quor_harness
