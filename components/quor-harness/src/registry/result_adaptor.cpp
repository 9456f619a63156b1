/*
 * Turns a test's returned result into its outcome: success gives an empty one, an error is printed
 * to stderr and becomes a failure of kind `Error`.
 */
#include "quor/harness/result_adaptor.hpp"

#include <string>
#include <utility>

#include "quor/runtime/print.hpp"

namespace quor_harness {

TestOutcome adapt_result(const quor_runtime::Result<void>& result) {
    if (result) {
        return {};
    }
    constexpr int status = 1;
    std::string report_form = quor_runtime::report_form(result.error());
    // Printing comes first, because the report form is moved into the failure below.
    quor_runtime::print_stderr("Error: " + report_form + "\n");
    return std::unexpected(
        TestFailure(FailureKind::Error,
                    "the test returned a termination value with a non-zero status code ("
                        + std::to_string(status) + ") which indicates a failure",
                    std::move(report_form)));
}

}  // namespace quor_harness
