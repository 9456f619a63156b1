#include "verdict/test_run_context.hpp"

namespace quor_harness {

const PropertySettings* current_property_settings() {
    const auto* context = dynamic_cast<const TestRunContext*>(quor_runtime::current_test_context());
    return context != nullptr ? &context->property_settings() : nullptr;
}

}  // namespace quor_harness
