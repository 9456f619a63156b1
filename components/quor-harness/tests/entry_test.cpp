// The harness's entry: a program that calls the harness without the process start is refused
// with one line and status 101, never run as if its command line were empty.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quor/harness/testing/process_run.hpp"

namespace {

constexpr const char* unstarted_refusal =
    "error: the harness was called without the process start, so it has no command line: call "
    "quor_harness::test_main(argc, argv) from main, or call the harness from the root given to "
    "quor_runtime::start(root, argc, argv)\n";

TEST(Entry, WithoutTheProcessStartTheHarnessRefusesToRunAnything) {
    const std::vector<std::vector<std::string>> command_lines = {
        {}, {"--list"}, {"--exact", "fixture::passes"}, {"--help"}};
    for (const auto& arguments : command_lines) {
        const auto result = quor_harness_testing::run_process(
            {.program = QUOR_HARNESS_UNSTARTED_FIXTURE, .arguments = arguments});
        EXPECT_EQ(result.status, 101);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, unstarted_refusal);
    }
}

}  // namespace
