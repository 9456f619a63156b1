/*
 * Adds each finished test to the counters and, unless it was ignored, files its output under
 * successes, failures or time failures. The totals set for the run as a whole are left alone.
 */
#include "quor-harness/src/run_state.hpp"

#include <type_traits>

namespace quor_harness {
namespace {

// Output "a" with message "boom" becomes "a\nnote: boom\n"; empty output gives the note alone,
// with no blank line before it.
std::string with_note(std::string output, std::string_view message) {
    if (!output.empty() && !output.ends_with('\n')) {
        output.push_back('\n');
    }
    output.append("note: ").append(message).append("\n");
    return output;
}

}  // namespace

void RunState::record(const CompletedTest& test) {
    std::visit(
        [&](const auto& result) {
            using R = std::decay_t<decltype(result)>;
            if constexpr (std::is_same_v<R, Passed>) {
                ++passed;
                successes.push_back({test.entry->name, test.output});
            } else if constexpr (std::is_same_v<R, Failed>) {
                ++failed;
                failures.push_back({test.entry->name, test.output});
            } else if constexpr (std::is_same_v<R, FailedWithMessage>) {
                ++failed;
                failures.push_back({test.entry->name, with_note(test.output, result.message)});
            } else if constexpr (std::is_same_v<R, TimeLimitExceeded>) {
                // Counted as failed but listed apart, so `failed` equals the sizes of failures and
                // time_failures together.
                ++failed;
                time_failures.push_back({test.entry->name, test.output});
            } else {
                static_assert(std::is_same_v<R, Ignored>);
                ++ignored;
            }
        },
        test.result);
}

}  // namespace quor_harness
