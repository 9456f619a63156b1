/*
 * Gives report formats their shared default listing, written in one piece.
 */
#include "report/reporter.hpp"

#include "report/console_text.hpp"

namespace quor_harness {

WriteResult ReporterBase::list_tests(std::span<const SelectedTest> tests) {
    return out().write(list_text(tests));
}

}  // namespace quor_harness
