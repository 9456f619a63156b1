#include "verdict/property_hook.hpp"

#include <utility>

namespace quor_harness {
namespace {

// Plain data, read for every test: a thread that never runs a failing property registers no
// destructor for the failure (and allocates nothing).
thread_local const PropertySettings* installed_settings = nullptr;
thread_local bool failure_left = false;
thread_local std::optional<PropertyFailure> left_failure;

}  // namespace

PropertyScope::PropertyScope(const PropertySettings& settings)
    : previous_(std::exchange(installed_settings, &settings)) {}

PropertyScope::~PropertyScope() {
    installed_settings = previous_;
}

const PropertySettings* current_property_settings() {
    return installed_settings;
}

void leave_property_failure(PropertyFailure failure) {
    left_failure = std::move(failure);
    failure_left = true;
}

std::optional<PropertyFailure> take_property_failure() {
    if (!std::exchange(failure_left, false)) {
        return std::nullopt;
    }
    return std::exchange(left_failure, std::nullopt);
}

}  // namespace quor_harness
