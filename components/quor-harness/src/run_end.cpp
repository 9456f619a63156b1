/*
 * Turns the way a run ended into the exit status of the process, after writing one line to
 * standard error for a refusal or an I/O error. A fatal setting produces no status here: it goes
 * to the runtime's failure hook.
 */
#include "run_end.hpp"

#include <type_traits>

#include "quor/harness/run_harness.hpp"
#include "quor/runtime/failure.hpp"

namespace quor_harness {

int end_run(const RunEnd& end, OutputSink& err) {
    return std::visit(
        [&](const auto& e) -> int {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, Succeeded>) {
                return success_status;
            } else if constexpr (std::is_same_v<E, TestsFailed>) {
                return failure_status;
            } else if constexpr (std::is_same_v<E, Refusal>) {
                // Nothing more can be done when standard error cannot be written either.
                (void)err.write("error: " + e.message + "\n");
                return failure_status;
            } else if constexpr (std::is_same_v<E, IoError>) {
                (void)err.write(std::string(io_error_prefix) + debug_form(e) + "\n");
                return failure_status;
            } else {
                // Only FatalSetting may get this far, so a new alternative in RunEnd stops the
                // build here until it has a branch.
                static_assert(std::is_same_v<E, FatalSetting>);
                quor_runtime::fail(e.message, e.where);
            }
        },
        end);
}

}  // namespace quor_harness
