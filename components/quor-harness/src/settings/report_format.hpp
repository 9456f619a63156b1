#pragma once
// The report formats that the command line names (--format): the one table of their names,
// which the option's hint, its reading and its refusal all take from. Each is made by its
// reporter (report/report_formats.hpp).

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quor_harness {

enum class ReportFormat { Pretty, Terse, Json, Junit };

struct ReportFormatName {
    ReportFormat format;
    std::string_view name;
    // Asked for only with -Z unstable-options.
    bool unstable;
};

// In the order in which the usage text and the messages name them.
inline constexpr std::array report_format_names{
    ReportFormatName{ReportFormat::Pretty, "pretty", false},
    ReportFormatName{ReportFormat::Terse, "terse", false},
    ReportFormatName{ReportFormat::Json, "json", true},
    ReportFormatName{ReportFormat::Junit, "junit", true},
};

// The format of that name; nothing for a name of none.
[[nodiscard]] std::optional<ReportFormatName> report_format_named(std::string_view name);

// "pretty, terse, json or junit", for the refusal of another name.
[[nodiscard]] std::string report_format_choices();

namespace detail {

inline constexpr std::size_t report_format_hint_size = [] {
    std::size_t size = report_format_names.size() - 1;  // the bars between the names
    for (const ReportFormatName& format : report_format_names) {
        size += format.name.size();
    }
    return size;
}();

inline constexpr std::array<char, report_format_hint_size> report_format_hint_text = [] {
    std::array<char, report_format_hint_size> text{};
    std::size_t at = 0;
    for (const ReportFormatName& format : report_format_names) {
        if (at != 0) {
            text[at++] = '|';
        }
        for (const char c : format.name) {
            text[at++] = c;
        }
    }
    return text;
}();

}  // namespace detail

// "pretty|terse|json|junit": the hint of the option's argument in the usage text.
inline constexpr std::string_view report_format_hint{detail::report_format_hint_text.data(),
                                                     detail::report_format_hint_text.size()};

}  // namespace quor_harness
