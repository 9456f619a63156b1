#include "registry/case_labels.hpp"

#include <fmt/format.h>

#include "quor/harness/registration.hpp"

namespace quor_harness {

std::optional<std::string> case_label_refusal(Registry registry) {
    for (const TestEntry* entry : registry) {
        if (entry->cases == nullptr || registration::is_case_label(entry->case_label)) {
            continue;
        }
        const std::string suffix = std::string("::").append(entry->case_label);
        const std::string_view definition = entry->name.ends_with(suffix) ? entry->name.substr(
                                                0, entry->name.size() - suffix.size())
                                                                          : entry->name;
        return fmt::format(
            "the case {:?} of {}, at {}:{}:{}, has a label that is not a name: a label is one or "
            "more ASCII letters, digits, '_', '-' and '.'",
            entry->case_label, definition, entry->source_path, entry->start_line, entry->start_col);
    }
    return std::nullopt;
}

}  // namespace quor_harness
