#pragma once
// How a running test finds what the run tells its properties (settings/property_settings.hpp):
// the invocation sets it up for the test's thread while the test runs, and takes back the
// property's verdict when the test ends.

#include <optional>
#include <string>

#include "settings/property_settings.hpp"
#include "verdict/result.hpp"

namespace quor_harness {

// While one lives, the properties run on the calling thread read `settings`.
class PropertyScope {
public:
    explicit PropertyScope(const PropertySettings& settings);
    ~PropertyScope();
    PropertyScope(const PropertyScope&) = delete;
    PropertyScope& operator=(const PropertyScope&) = delete;

private:
    const PropertySettings* previous_;
};

// The settings of the calling thread's test; null outside a test run by the harness.
[[nodiscard]] const PropertySettings* current_property_settings();

// How a property failed: its report, and the kind of its minimal case's failure. A property
// leaves it on its thread before its test's entry function returns a failure.
struct PropertyFailure {
    FailureKind kind;
    std::string report;
};

void leave_property_failure(PropertyFailure failure);
[[nodiscard]] std::optional<PropertyFailure> take_property_failure();

}  // namespace quor_harness
