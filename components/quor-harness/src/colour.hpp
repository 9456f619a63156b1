#pragma once
// Whether the console report is coloured.

#include <string_view>

#include "quor/harness/environment.hpp"
#include "quor/harness/output_sink.hpp"
#include "settings.hpp"

namespace quor_harness {

// Set to anything but the empty text: no colour unless asked for with --color always.
inline constexpr std::string_view no_colour_variable = "NO_COLOR";
// "dumb": a terminal that shows no colour.
inline constexpr std::string_view terminal_type_variable = "TERM";

// --color always and never decide alone. auto colours a report that goes to a terminal while
// the tests' output is captured (so that it does not mix with the tests' own escape codes),
// unless NO_COLOR is set and not empty, or TERM is "dumb".
[[nodiscard]] bool colour_on(ColourChoice choice, const OutputSink& out, bool capture,
                             const Environment& environment);

}  // namespace quor_harness
