#!/usr/bin/env python3
"""Measures what a file of tests costs to compile, before its tests and per test, with the quor
harness's headers, with doctest's and with GoogleTest's (both from Debian's packages), all in one
run on the same machine:

- one test with two checks (an assertion and a check that goes on);
- 150 such tests, and from the two the compile cost per added test;
- each form's header (fixture, table cases, typed tests, shared value, property) with the checks'
  header and no other (and registration.hpp for the shared value, which a QUOR_TEST reads), in a
  file of one test of that form with one check.

For each file: the compile CPU seconds (user + system of the compiler and its children, the best
of --repeat compiles), the compiler's peak memory, and the preprocessed size in lines; then the
ratios of quor's figures to doctest's and GoogleTest's.

    bench/header_cost/header_cost_bench.py [--compiler g++] [--repeat 3] [--work DIRECTORY]
                                           [--before CHECKOUT]

--before compiles the quor files against the headers of another checkout of the repository too
(`git worktree add /tmp/before main`, say), in rows of their own, for a change's before and after
in one run.

The files are written to --work (default build-header-cost-bench/ in the repository) and compiled
to object files only (-std=c++23 -O2 -c), against the repository's headers and the system's.
"""

import argparse
import os
import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent


def includes(root):
    return [root / "components/quor-harness/include", root / "components/quor-runtime/include"]
MANY = 150


def quor_tests(count):
    tests = "".join(f"""
QUOR_TEST(adds_{n}) {{
    const int sum = synthetic_value({n}) + 2;
    QUOR_ASSERT_EQ(sum, {n + 2});
    QUOR_EXPECT(sum > 0);
    return {{}};
}}
""" for n in range(count))
    return f"""#include "quor/harness/registration.hpp"
#include "quor/runtime/assert.hpp"

int synthetic_value(int number);

namespace bench_suite::tests {{
{tests}
}}  // namespace bench_suite::tests
"""


def doctest_tests(count):
    tests = "".join(f"""
TEST_CASE("adds_{n}") {{
    const int sum = synthetic_value({n}) + 2;
    REQUIRE(sum == {n + 2});
    CHECK(sum > 0);
}}
""" for n in range(count))
    return f"""#include <doctest/doctest.h>

int synthetic_value(int number);
{tests}"""


def gtest_tests(count):
    tests = "".join(f"""
TEST(Tests, Adds{n}) {{
    const int sum = synthetic_value({n}) + 2;
    ASSERT_EQ(sum, {n + 2});
    EXPECT_TRUE(sum > 0);
}}
""" for n in range(count))
    return f"""#include <gtest/gtest.h>

int synthetic_value(int number);
{tests}"""


def quor_form(header, definition):
    # A shared value is used by tests that registration.hpp defines.
    registration = '#include "quor/harness/registration.hpp"\n' if header == "shared_value.hpp" else ""
    return f"""#include "quor/harness/{header}"
{registration}#include "quor/runtime/assert.hpp"

namespace bench_suite::tests {{
{definition}
}}  // namespace bench_suite::tests
"""


FORMS = {
    "quor fixture.hpp, QUOR_TEST_F": quor_form("fixture.hpp", """
struct Counter {
    int count = 0;
};

QUOR_TEST_F(Counter, starts_at_zero) {
    QUOR_ASSERT_EQ(count, 0);
    return {};
}
"""),
    "quor test_cases.hpp, QUOR_TEST_CASES": quor_form("test_cases.hpp", """
struct Row {
    const char* label;
    int value;
};
constexpr Row rows[] = {{"one", 1}, {"two", 2}};

QUOR_TEST_CASES(is_positive, rows) {
    QUOR_ASSERT(row.value > 0);
    return {};
}
"""),
    "quor typed_test.hpp, QUOR_TYPED_TEST": quor_form("typed_test.hpp", """
QUOR_TYPED_TEST(starts_at_zero, int, long) {
    QUOR_ASSERT_EQ(TestType{}, 0);
    return {};
}
"""),
    "quor shared_value.hpp, SharedValue": quor_form("shared_value.hpp", """
inline quor_runtime::Result<int> build_answer() {
    return 42;
}
inline constinit quor_harness::SharedValue<int> answer{&build_answer};

QUOR_TEST(reads_the_answer) {
    QUOR_ASSERT_EQ(answer.get(), 42);
    return {};
}
"""),
    "quor property.hpp, QUOR_PROPERTY": quor_form("property.hpp", """
namespace gen = quor_harness::gen;

QUOR_PROPERTY(sum_is_commutative, gen::integers(-9, 9), gen::integers(-9, 9))(int a, int b) {
    QUOR_ASSERT_EQ(a + b, b + a);
    return {};
}
"""),
}


def measured(command):
    """Runs `command`; returns (CPU seconds, peak resident kB)."""
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL)
    _, wait_status, usage = os.wait4(process.pid, 0)
    if os.waitstatus_to_exitcode(wait_status) != 0:
        sys.exit(f"error: {' '.join(map(str, command))} failed")
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--compiler", default=os.environ.get("CXX", "g++"))
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--work", type=pathlib.Path, default=ROOT / "build-header-cost-bench")
    parser.add_argument("--before", type=pathlib.Path)
    options = parser.parse_args()
    options.work.mkdir(parents=True, exist_ok=True)

    files = {
        "quor, 1 test": quor_tests(1),
        "doctest, 1 test": doctest_tests(1),
        "GoogleTest, 1 test": gtest_tests(1),
        f"quor, {MANY} tests": quor_tests(MANY),
        f"doctest, {MANY} tests": doctest_tests(MANY),
        f"GoogleTest, {MANY} tests": gtest_tests(MANY),
        **FORMS,
    }
    if options.before:
        files |= {f"before: {name}": text for name, text in files.items() if name.startswith("quor")}
    results = {}
    print(f"{'file':<45} {'compile CPU s':>13} {'peak MB':>8} {'lines':>8}", flush=True)
    for number, (name, text) in enumerate(files.items()):
        root = options.before if name.startswith("before: ") else ROOT
        flags = ["-std=c++23", "-O2", *(f"-I{path}" for path in includes(root))]
        source = options.work / f"file_{number}.cpp"
        source.write_text(text)
        preprocessed = subprocess.run([options.compiler, *flags, "-E", str(source)], check=True,
                                      capture_output=True, text=True).stdout
        lines = preprocessed.count("\n")
        runs = [measured([options.compiler, *flags, "-c", str(source), "-o",
                          str(source.with_suffix(".o"))]) for _ in range(options.repeat)]
        cpu = min(run[0] for run in runs)
        peak_mb = max(run[1] for run in runs) / 1024
        results[name] = cpu
        print(f"{name:<45} {cpu:>13.3f} {peak_mb:>8.0f} {lines:>8}", flush=True)

    def per_test(kind):
        return (results[f"{kind}, {MANY} tests"] - results[f"{kind}, 1 test"]) / (MANY - 1)

    print()
    for kind in ("quor", "doctest", "GoogleTest", *(["before: quor"] if options.before else [])):
        print(f"{kind}: {per_test(kind) * 1000:.1f} ms per added test")
    print()
    for count in ("1 test", f"{MANY} tests"):
        quor = results[f"quor, {count}"]
        print(f"{count}: quor / doctest {quor / results[f'doctest, {count}']:.2f}, "
              f"quor / GoogleTest {quor / results[f'GoogleTest, {count}']:.2f}")


if __name__ == "__main__":
    main()
