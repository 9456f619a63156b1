// The harness's entries: quor::harness_main's `main` (quor_harness::test_main) reads the command
// line and runs the program's registered tests; a program that calls the harness without the
// process start is refused with one line and status 101, never run as if its command line were
// empty.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quor/harness/testing/process_run.hpp"

namespace {

using quor_harness_testing::run_process;

TEST(Entry, TheReadyMadeMainReadsTheCommandLine) {
    const auto listed =
        run_process({.program = QUOR_HARNESS_MAIN_FIXTURE,
                     .arguments = {"--list", "--exact", "fixture::passes", "fixture::ignored"}});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out,
              "fixture::ignored: test\nfixture::passes: test\n\n2 tests, 0 benchmarks\n");
    EXPECT_EQ(listed.err, "");

    const auto failed = run_process({.program = QUOR_HARNESS_MAIN_FIXTURE,
                                     .arguments = {"--exact", "fixture::assertion_fails"}});
    EXPECT_EQ(failed.status, 101);
    EXPECT_NE(failed.out.find("running 1 test\ntest fixture::assertion_fails ... FAILED\n"),
              std::string::npos)
        << failed.out;
    EXPECT_NE(failed.out.find("1 failed; 0 ignored; 0 measured; 12 filtered out"),
              std::string::npos)
        << failed.out;
}

constexpr const char* unstarted_refusal =
    "error: the harness was called without the process start, so it has no command line: call "
    "quor_harness::test_main(argc, argv) from main, or call the harness from the root given to "
    "quor_runtime::start(root, argc, argv)\n";

TEST(Entry, WithoutTheProcessStartTheHarnessRefusesToRunAnything) {
    const std::vector<std::vector<std::string>> command_lines = {
        {}, {"--list"}, {"--exact", "fixture::passes"}, {"--help"}};
    for (const auto& arguments : command_lines) {
        const auto result =
            run_process({.program = QUOR_HARNESS_UNSTARTED_FIXTURE, .arguments = arguments});
        EXPECT_EQ(result.status, 101);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, unstarted_refusal);
    }
}

}  // namespace
