/*
 * Walks the registry in order and stops at the first table case with an unfit label; entries
 * without `cases` pass unchecked.
 */
#include "registry/case_labels.hpp"

#include <fmt/format.h>

#include "quor/harness/registration.hpp"

namespace quor_harness {

std::optional<std::string> case_label_refusal(Registry registry) {
    for (const TestEntry* entry : registry) {
        if (entry->cases == nullptr || registration::is_case_label(entry->case_label)) {
            continue;
        }
        // `{:?}` prints the label quoted and escaped, so that an empty one still shows in the
        // message.
        return fmt::format(
            "the case {:?} of {}, at {}:{}:{}, has a label that is not a name: a label is one or "
            "more ASCII letters, digits, '_', '-' and '.'",
            entry->case_label, defined_name(*entry), entry->source_path, entry->start_line,
            entry->start_col);
    }
    return std::nullopt;
}

}  // namespace quor_harness
