#pragma once
// Turns a test body's result into the harness's terms. An error value is reported as
// "Error: " + its report form + a line end on the (captured) standard error, and the test fails
// with the termination-value failure text, which the report never prints, and with the report
// form, which the junit report gives as the failure's text.

#include "quor/harness/registry.hpp"
#include "quor/runtime/error.hpp"

namespace quor_harness {

[[nodiscard]] TestOutcome adapt_result(const quor_runtime::Result<void>& result);

}  // namespace quor_harness
