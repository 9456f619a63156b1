#pragma once
// What the harness's tests share for running fixtures: the fixture programs run as processes
// (the test program defines their paths), and the result of a generated test that passes.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "quor/harness/registry.hpp"
#include "quor/harness/testing/process_run.hpp"

namespace quor_harness_testing {

// The body of a generated test that passes.
[[nodiscard]] inline quor_harness::TestOutcome passing() {
    return {};
}

// `program` run with `arguments` and `environment` (see ProcessRequest), its standard output
// taken as `mode` says.
[[nodiscard]] inline ProcessResult run_program(std::string program,
                                               std::vector<std::string> arguments,
                                               std::map<std::string, std::string> environment = {},
                                               StdoutMode mode = StdoutMode::Collected) {
    return run_process({.program = std::move(program),
                        .arguments = std::move(arguments),
                        .environment = std::move(environment),
                        .stdout_mode = mode});
}

#ifdef QUOR_HARNESS_FIXTURE
// The fixture registry's program (fixture_registry.hpp).
[[nodiscard]] inline ProcessResult run_fixture(std::vector<std::string> arguments,
                                               std::map<std::string, std::string> environment = {},
                                               StdoutMode mode = StdoutMode::Collected) {
    return run_program(QUOR_HARNESS_FIXTURE, std::move(arguments), std::move(environment), mode);
}
#endif

#ifdef QUOR_HARNESS_FAULT_FIXTURE
// The fault registry's program (fault_registry.hpp).
[[nodiscard]] inline ProcessResult run_fault_fixture(
    std::vector<std::string> arguments, std::map<std::string, std::string> environment = {},
    StdoutMode mode = StdoutMode::Collected) {
    return run_program(QUOR_HARNESS_FAULT_FIXTURE, std::move(arguments), std::move(environment),
                       mode);
}
#endif

}  // namespace quor_harness_testing
