/*
 * Looks up and lists the report formats from their one table, so a new row there reaches both the
 * lookup and the message.
 */
#include "settings/report_format.hpp"

#include <algorithm>

namespace quor_harness {

std::optional<ReportFormatName> report_format_named(std::string_view name) {
    // Compares the name member of each row exactly, so "JSON" finds nothing.
    const auto found = std::ranges::find(report_format_names, name, &ReportFormatName::name);
    if (found == report_format_names.end()) {
        return std::nullopt;
    }
    return *found;
}

std::string report_format_choices() {
    std::string text;
    for (std::size_t i = 0; i < report_format_names.size(); ++i) {
        const bool last = i + 1 == report_format_names.size();
        // The first name gets no separator, the last gets " or ", and those between get a comma;
        // testing for the first one first keeps a one-row table from starting with " or ".
        text.append(i == 0 ? "" : last ? " or " : ", ").append(report_format_names[i].name);
    }
    return text;
}

}  // namespace quor_harness
