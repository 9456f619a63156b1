#pragma once
// Running one case of a property: on the calling thread, or in a process of its own for a case
// that may crash, exit or hang, so that such a case fails as any other does and the property is
// shrunk and reported on.

#include <chrono>
#include <optional>
#include <string>

#include "quor/harness/property.hpp"
#include "verdict/result.hpp"

namespace quor_harness {

struct CaseFailure {
    FailureKind kind;
    std::string message;
};

// Whether the case whose inputs `cases` drew last fails, and how: a failed check, an error
// value, an exception. A failed check reports nothing while it runs. A request to skip is
// thrown on (quor_runtime::TestSkip): it skips the whole property.
[[nodiscard]] std::optional<CaseFailure> case_failure(PropertyCases& cases);

struct CaseProcess {
    // The case's process is killed when it runs longer.
    std::chrono::milliseconds time_limit;
    // What the case prints is printed again by the calling thread, as if it had run here.
    bool keep_output;
};

// case_failure, in a process forked for the case. Its crash (`process ended by signal 11
// (Segmentation fault)`), its exit before it reported (`process exited with status 3 before
// reporting`) and its time limit (`process killed after 300 ms`) are failures of the case.
[[nodiscard]] std::optional<CaseFailure> case_failure_in_process(PropertyCases& cases,
                                                                 const CaseProcess& process);

}  // namespace quor_harness
