#pragma once
// The context of a test that the harness runs on the calling thread: the runtime's test context
// (quor/runtime/test_context.hpp), which names the test to the crash handler and keeps what its
// checks leave, and beside it what the run tells the test's properties.

#include <string_view>

#include "quor/runtime/test_context.hpp"
#include "settings/property_settings.hpp"

namespace quor_harness {

class TestRunContext final : public quor_runtime::TestContext {
public:
    // `property` must outlive the context.
    TestRunContext(std::string_view test_name, const PropertySettings& property)
        : TestContext(test_name), property_(property) {}

    [[nodiscard]] const PropertySettings& property_settings() const { return property_; }

private:
    const PropertySettings& property_;
};

// What the run tells the properties that run on the calling thread: the settings of the test
// that the harness runs there; null on any other thread.
[[nodiscard]] const PropertySettings* current_property_settings();

}  // namespace quor_harness
