/*
 * Turns a requested option that has no implementation yet into an error message.
 */
#include "quor-harness/src/unbuilt_features.hpp"

#include <fmt/format.h>

namespace quor_harness {

std::optional<std::string> unbuilt_feature_error(const RunSettings& settings) {
    // One row per such option; the order decides which is named when several are requested.
    const struct {
        bool requested;
        std::string_view option;
    } features[] = {
        {settings.format == ReportFormat::Junit, "--format junit"},
    };
    for (const auto& feature : features) {
        if (feature.requested) {
            return fmt::format("the option `{}` is not yet supported", feature.option);
        }
    }
    return std::nullopt;
}

}  // namespace quor_harness
