#include "ends/run_end.hpp"

#include <unistd.h>

#include <type_traits>

#include "quor/harness/exit_status.hpp"
#include "quor/runtime/failure.hpp"

namespace quor_harness {
namespace {

constexpr std::string_view descriptors_taken_line =
    "error: a test closed the descriptors the report is written to\n";

// The end of a run once its report is out: a run that ended well did not if its last held
// bytes could not be written; any other end keeps its own message.
RunEnd with_report_out(const RunEnd& end, OutputSink& out) {
    const WriteResult written = out.flush();
    const bool ended_well =
        std::holds_alternative<Succeeded>(end) || std::holds_alternative<TestsFailed>(end);
    return ended_well && !written ? RunEnd(written.error()) : end;
}

}  // namespace

int end_run(const RunEnd& run_end, OutputSink& out, OutputSink& err) {
    const RunEnd end = with_report_out(run_end, out);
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
                (void)err.write(e.descriptor_taken
                                    ? std::string(descriptors_taken_line)
                                    : std::string(io_error_prefix) + debug_form(e) + "\n");
                return failure_status;
            } else if constexpr (std::is_same_v<E, FatalSetting>) {
                quor_runtime::fail(e.message, e.where);
            } else if constexpr (std::is_same_v<E, EscapedException>) {
                (void)err.write("error: " + e.what + "\n");
                return failure_status;
            } else {
                static_assert(std::is_same_v<E, NoReport>);
                return failure_status;
            }
        },
        end);
}

int end_run_on_standard_streams(const RunEnd& end) {
    FdSink out(STDOUT_FILENO);
    FdSink err(STDERR_FILENO);
    return end_run(end, out, err);
}

}  // namespace quor_harness
