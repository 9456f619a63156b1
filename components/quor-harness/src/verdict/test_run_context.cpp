/*
 * Reads the settings or the deadline from the calling thread's test context; a context of another
 * type, like none at all, gives null or no deadline.
 */
#include "verdict/test_run_context.hpp"

namespace quor_harness {

const PropertySettings* current_property_settings() {
    const auto* context = dynamic_cast<const TestRunContext*>(quor_runtime::current_test_context());
    return context != nullptr ? &context->property_settings() : nullptr;
}

std::optional<std::chrono::steady_clock::time_point> current_test_deadline() {
    const auto* context = dynamic_cast<const TestRunContext*>(quor_runtime::current_test_context());
    return context != nullptr ? context->deadline() : std::nullopt;
}

}  // namespace quor_harness
