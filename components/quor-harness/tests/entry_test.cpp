// The harness's entries: quor::harness_main's `main` (quor_harness::test_main) reads the command
// line and runs the program's registered tests; a program that calls the harness without the
// process start is refused with one line and status 101, never run as if its command line were
// empty; a process started to run one test that it cannot run ends the same way.

#include <map>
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

// A test's own process, started with instructions that it cannot follow: refused, or ended by
// the exception that the thread's stack could not be mapped with.
TEST(Entry, ATestsOwnProcessThatCannotRunItsTestSaysWhyWithStatus101) {
    const struct {
        std::map<std::string, std::string> instructions;
        std::string error;
    } cases[] = {
        {{{"QUOR_HARNESS_CHILD_TEST", "fixture::no_such_test"}},
         "error: no test is named fixture::no_such_test\n"},
        {{{"QUOR_HARNESS_CHILD_TEST", "fixture::passes"}, {"QUOR_HARNESS_CHILD_STACK", "64k"}},
         "error: QUOR_HARNESS_CHILD_STACK is \"64k\", but it should be a number of bytes\n"},
        {{{"QUOR_HARNESS_CHILD_TEST", "fixture::passes"},
          {"QUOR_HARNESS_CHILD_STACK", "100000000000000000"}},
         "error: cannot map a thread's stack: Cannot allocate memory\n"},
    };
    for (const auto& c : cases) {
        const auto result = run_process(
            {.program = QUOR_HARNESS_FIXTURE, .arguments = {}, .environment = c.instructions});
        EXPECT_EQ(result.status, 101) << c.error;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.error);
    }
}

}  // namespace
