/*
 * Turns the result a test returned into its outcome: success gives a default outcome, while an
 * error is printed to standard error and replaced by a fixed message.
 */
#include "quor/harness/result_adaptor.hpp"

#include "quor/runtime/print.hpp"

namespace quor_harness {

TestOutcome adapt_result(const quor_runtime::Result<void>& result) {
    if (result) {
        return {};
    }
    constexpr int status = 1;
    quor_runtime::print_stderr("Error: " + quor_runtime::report_form(result.error()) + "\n");
    return std::unexpected("the test returned a termination value with a non-zero status code ("
                           + std::to_string(status) + ") which indicates a failure");
}

}  // namespace quor_harness
