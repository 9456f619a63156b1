/*
 * Names an option by its long name, or else by its one-character short name.
 */
#include "quor-harness/src/option_table.hpp"

namespace quor_harness {

std::string_view primary_name(const OptionSpec& spec) {
    if (!spec.long_name.empty()) {
        return spec.long_name;
    }
    // The view points into `spec` and must not outlive it.
    return std::string_view(&spec.short_name, 1);
}

}  // namespace quor_harness
