#pragma once
// The run as GitHub Actions shows it on a job's page (when GITHUB_ACTIONS is "true"): one workflow
// command line on standard error for each test that failed (`::error`) or passed on a retry
// (`::warning`), which GitHub shows as an annotation of the file and line that define the test.
// Standard output is left as it is, so that the json and junit reports still parse.

#include <memory>
#include <optional>
#include <string>

#include "quor/harness/output_sink.hpp"
#include "report/reporter.hpp"

namespace quor_harness {

// `::error file=F,line=L,title=NAME::FIRST LINE` for a failed test, `::warning ...` for a flaky
// one, the first line being that of its first try's failure (file and line as far as its entry
// tells); nothing for any other test.
[[nodiscard]] std::optional<std::string> workflow_command(const CompletedTest& test);

// Writes each test's command to `err` when the test has finished.
[[nodiscard]] std::unique_ptr<Reporter> make_workflow_command_reporter(OutputSink& err);

}  // namespace quor_harness
