#pragma once
// The end of the pretty and terse reports: the successes and failures sections and the
// summary line.

#include <span>
#include <string>
#include <string_view>

#include "quor-harness/src/run_state.hpp"

namespace quor_harness {

// "\n{title}:\n", the non-empty outputs under "---- {name} stdout ----", "\n{title}:\n" and
// the names sorted byte-wise.
[[nodiscard]] std::string report_section(std::string_view title,
                                         std::span<const NamedOutput> tests);

// "\ntest result: ok. 3 passed; ...; finished in 0.12s\n\n"
[[nodiscard]] std::string summary_line(const RunState& state, bool colour);

// The sections (successes only with `show_output`; the failures, then those over their time
// limit, when there are any) and the summary.
[[nodiscard]] std::string report_end(const RunState& state, bool show_output, bool colour);

}  // namespace quor_harness
