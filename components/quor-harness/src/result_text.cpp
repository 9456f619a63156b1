/*
 * Chooses the wording of a result by visiting the variant, with the branch for each kind picked at
 * compile time.
 */
#include "quor-harness/src/result_text.hpp"

#include <type_traits>

#include "quor-harness/src/colour.hpp"

namespace quor_harness {

std::string result_text(const TestResult& result, bool colour) {
    return std::visit(
        [&](const auto& r) -> std::string {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, Passed>) {
                return paint("ok", Colour::Green, colour);
            } else if constexpr (std::is_same_v<R, Failed> || std::is_same_v<R, FailedWithMessage>) {
                return paint("FAILED", Colour::Red, colour);
            } else if constexpr (std::is_same_v<R, TimeLimitExceeded>) {
                // Only the word is coloured; the suffix stays plain, as does the message of an
                // ignored test.
                return paint("FAILED", Colour::Red, colour) + " (time limit exceeded)";
            } else {
                // A kind added to TestResult without a branch of its own stops the build here,
                // instead of being reported as ignored.
                static_assert(std::is_same_v<R, Ignored>);
                std::string text = paint("ignored", Colour::Yellow, colour);
                if (r.message) {
                    text.append(", ").append(*r.message);
                }
                return text;
            }
        },
        result);
}

}  // namespace quor_harness
