#pragma once
// Whether the console report is coloured.

#include <string_view>

#include "quor/harness/output_sink.hpp"
#include "settings/settings.hpp"

namespace quor_harness {

// --color always and never decide alone. auto colours a report that goes to a terminal while
// the tests' output is captured (so that it does not mix with the tests' own escape codes),
// unless the environment forbids colour (NO_COLOR set and not empty, or TERM "dumb").
[[nodiscard]] bool colour_on(ColourChoice choice, const OutputSink& out, bool capture,
                             bool colour_forbidden);

}  // namespace quor_harness
