#pragma once
// The error value that a test's body returned, handed to the harness beside the entry
// function's result: that result is only the termination-value failure text, which the reports
// never show, while the junit report names the error itself. The result adaptor leaves the
// error's report form here, on the thread that runs the test; the harness takes it there when
// the entry function has returned.

#include <optional>
#include <string>

namespace quor_harness {

void leave_returned_error(std::string report_form);

// What the adaptor left on this thread since the last call, if anything.
[[nodiscard]] std::optional<std::string> take_returned_error();

}  // namespace quor_harness
