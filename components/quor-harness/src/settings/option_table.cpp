/*
 * Gives an option's name without allocating: for a short-only option the view points into the
 * Option itself, which must outlive it.
 */
#include "settings/option_table.hpp"

namespace quor_harness {

std::string_view primary_name(const Option& option) {
    if (!option.long_name.empty()) {
        return option.long_name;
    }
    return std::string_view(&option.short_name, 1);
}

}  // namespace quor_harness
