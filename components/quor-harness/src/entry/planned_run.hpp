#pragma once
// The run that the settings step read (settings/run_plan.hpp) carried out: the settings are read
// once, by the entry of a process (entry/harness.cpp), which starts the fork server from them and
// hands them on here, or by run_harness, the harness as a function.

#include <expected>

#include "ends/run_end.hpp"
#include "quor/harness/output_sink.hpp"
#include "quor/harness/registry.hpp"
#include "quor/harness/run_harness.hpp"
#include "settings/run_plan.hpp"

namespace quor_harness {

// Refuses a registry that is not in strict byte-wise order of names, or whose cases' labels
// cannot be told apart, then `command`'s refusal; else shows the help or lists or runs what the
// plan asks for. Its exit status, once the report is out.
[[nodiscard]] int run_as_planned(Registry registry,
                                 const std::expected<HarnessCommand, Refusal>& command,
                                 OutputSink& out, OutputSink& err, const HarnessLimits& limits);

}  // namespace quor_harness
