#!/usr/bin/env python3
"""Builds and runs synthetic suites of N trivial tests (synthetic_suite.py) registered with the
quor harness and with GoogleTest, in any of the forms of synthetic_suite.FORMS, and prints what
each costs:

- build: the CPU seconds of compiling the suite's files and of linking it, the compile CPU per
  test, and the peak memory of the largest compiler process;
- `--list` (GoogleTest: `--gtest_list_tests`): CPU seconds;
- a full run: CPU microseconds per test, its report written into a pipe that is read and into
  /dev/null; the quor harness on one thread and on two (GoogleTest runs its tests on one).

    bench/registration/registration_bench.py [--suites quor:1000,gtest:1000,...]
                                             [--tests-per-file 500] [--rows 10] [--repeat 3]
                                             [--jobs 2] [--work DIRECTORY] [--resume]

--suites names the programs to measure, in order, as KIND:N or KIND-FORM:N (KIND quor or gtest,
FORM one of synthetic_suite.FORMS: fixture, setup, table, typed, expect; plain without one); by
default quor and gtest for N = 1,000, 10,000 and 100,000. N counts tests as the harness runs them
(a table of --rows rows is that many tests). Each row is printed as soon as it is measured, and
the table and the ratios at the end: for each form and N, compile per test against GoogleTest's
counterpart, and the run per test against the plain QUOR_TEST suite of that N when it was
measured too, as in

    registration_bench.py --suites quor:10000,quor-table:10000,gtest-table:10000

The suites build in their own build folder (default build-registration-bench/ in the repository)
with the project's own flags (RelWithDebInfo), each compiler and linker process measured through
a launcher; a run's CPU time is that of its process and every thread of it. Each run figure is
the median of --repeat runs.
"""

import argparse
import json
import os
import pathlib
import shutil
import statistics
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
LOG_VARIABLE = "QUOR_BENCH_MEASURE_LOG"

sys.path.insert(0, str(HERE))
from synthetic_suite import FORMS, suffix_of  # noqa: E402


def measured(command, stdin=None, stdout=None, stderr=None, read_stdout=False, env=None):
    """Runs `command`; returns (status, CPU seconds, peak resident kB, what it printed)."""
    process = subprocess.Popen(command, stdin=stdin, stdout=stdout, stderr=stderr, env=env)
    printed = b""
    if read_stdout:
        chunks = []
        while chunk := process.stdout.read(1 << 16):
            chunks.append(chunk)
        printed = b"".join(chunks)
        process.stdout.close()
    _, wait_status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(wait_status)
    return process.returncode, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, printed


def launch_measured(command):
    """The compiler and linker launcher: runs the command and, when the bench asks, notes its
    output file, CPU and peak memory."""
    status, cpu, peak_kb, _ = measured(command)
    log = os.environ.get(LOG_VARIABLE)
    if log:
        output = command[command.index("-o") + 1] if "-o" in command else ""
        with open(log, "a") as notes:
            notes.write(json.dumps({"output": output, "cpu": cpu, "peak_kb": peak_kb}) + "\n")
    return status


def configure(work):
    launcher = f"{sys.executable};{pathlib.Path(__file__).resolve()};--launch"
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(work / "build"), "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                    f"-DQUOR_SYNTHETIC_SUITES={work / 'suites'}",
                    f"-DCMAKE_CXX_COMPILER_LAUNCHER={launcher}",
                    f"-DCMAKE_CXX_LINKER_LAUNCHER={launcher}"],
                   check=True, stdout=subprocess.DEVNULL)


def build(work, target, jobs, resume):
    """Builds `target` from scratch (its own objects; the libraries stay built), or with
    `resume` finishes a build that was stopped, and returns its compile CPU, link CPU, largest
    compiler process (kB) and linker's peak (kB)."""
    build_dir = work / "build"
    log = work / f"{target}.measured"
    if not resume:
        for objects in build_dir.glob(f"**/CMakeFiles/{target}.dir"):
            shutil.rmtree(objects)
        log.unlink(missing_ok=True)
    environment = dict(os.environ, **{LOG_VARIABLE: str(log)})
    subprocess.run(["ninja", "-C", str(build_dir), f"-j{jobs}", target], check=True,
                   env=environment, stdout=subprocess.DEVNULL)
    notes = [json.loads(line) for line in log.read_text().splitlines()]
    # Only the target's own files: a library it needs may have been rebuilt on the way.
    compiles = [note for note in notes if f"CMakeFiles/{target}.dir/" in note["output"]]
    links = [note for note in notes if pathlib.PurePath(note["output"]).name == target]
    program = next(build_dir.glob(f"**/{target}"))
    return {
        "compile_cpu": sum(note["cpu"] for note in compiles),
        "link_cpu": sum(note["cpu"] for note in links),
        "largest_compile_kb": max(note["peak_kb"] for note in compiles),
        "link_kb": max((note["peak_kb"] for note in links), default=0),
        "program": program,
    }


def quiet_environment():
    # Nothing of the caller's harness or GoogleTest settings leaks into the runs.
    return {name: value for name, value in os.environ.items()
            if not name.startswith(("QUOR_", "GTEST_", "TEST_", "XML_OUTPUT"))}


def median_cpu(command, repeat, into_pipe, check):
    figures = []
    for _ in range(repeat):
        if into_pipe:
            status, cpu, _, printed = measured(command, stdin=subprocess.DEVNULL,
                                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                               read_stdout=True, env=quiet_environment())
            check(printed.decode("utf-8", "replace"))
        else:
            with open(os.devnull, "wb") as null:
                status, cpu, _, _ = measured(command, stdin=subprocess.DEVNULL, stdout=null,
                                             stderr=subprocess.DEVNULL, env=quiet_environment())
        if status != 0:
            raise RuntimeError(f"{' '.join(map(str, command))} ended with status {status}")
        figures.append(cpu)
    return statistics.median(figures)


def expect(text, what):
    def check(printed):
        if text not in printed:
            raise RuntimeError(f"{what}: the output lacks {text!r}")
    return check


def expect_listed(count, what):
    # GoogleTest lists each test on a line of its own, indented under its suite's.
    def check(printed):
        listed = sum(1 for line in printed.splitlines() if line.startswith("  "))
        if listed != count:
            raise RuntimeError(f"{what}: lists {listed} tests, not {count}")
    return check


def measure_suite(work, count, kind, form, repeat, jobs, resume):
    built = build(work, f"synthetic-{kind}{suffix_of(form)}-{count}", jobs, resume)
    program = str(built["program"])
    if kind == "quor":
        listed = expect(f"\n{count} tests, 0 benchmarks\n", program)
        passed = expect(f"test result: ok. {count} passed;", program)
        list_command = [program, "--list"]
        runs = {f"{threads}t": [program, "--test-threads", str(threads)] for threads in (1, 2)}
    else:
        listed = expect_listed(count, program)
        passed = expect(f"[  PASSED  ] {count} tests.", program)
        list_command = [program, "--gtest_list_tests"]
        runs = {"1t": [program]}
    figures = dict(built)
    figures["list_cpu"] = median_cpu(list_command, repeat, True, listed)
    for threads, command in runs.items():
        for into_pipe, sink in ((True, "pipe"), (False, "null")):
            cpu = median_cpu(command, repeat, into_pipe, passed)
            figures[f"run_{sink}_{threads}"] = cpu / count * 1e6
    return figures


def suite_name(kind, form):
    return kind + suffix_of(form)


def table(results):
    header = ("| N | registration | compile CPU s | link CPU s | compile ms/test | largest compiler MB "
              "| --list CPU s | run µs/test, pipe 1t | /dev/null 1t | pipe 2t | /dev/null 2t |")
    lines = [header, "|" + "---|" * (header.count("|") - 1)]
    for (count, kind, form), f in results.items():
        def run(key):
            return f"{f[key]:.1f}" if key in f else "-"
        lines.append(
            f"| {count:,} | {suite_name(kind, form)} | {f['compile_cpu']:.1f} | {f['link_cpu']:.1f} "
            f"| {f['compile_cpu'] / count * 1e3:.2f} | {f['largest_compile_kb'] / 1024:.0f} "
            f"| {f['list_cpu']:.3f} | {run('run_pipe_1t')} | {run('run_null_1t')} "
            f"| {run('run_pipe_2t')} | {run('run_null_2t')} |")
    return "\n".join(lines)


def form_ratios(results, counts):
    """For each form besides plain: compile per test against GoogleTest's counterpart, and the
    quor run per test against the plain suite's of the same N."""
    lines = []
    for count in counts:
        plain = results.get((count, "quor", "plain"))
        for form in FORMS:
            quor, gtest = results.get((count, "quor", form)), results.get((count, "gtest", form))
            if form == "plain" or not quor:
                continue
            parts = []
            if gtest:
                parts.append("compile per test quor/GoogleTest "
                             f"{quor['compile_cpu'] / gtest['compile_cpu']:.2f}")
            if plain:
                parts.append("run per test against QUOR_TEST, pipe 1t "
                             f"{quor['run_pipe_1t'] / plain['run_pipe_1t']:.2f}, "
                             f"/dev/null 1t {quor['run_null_1t'] / plain['run_null_1t']:.2f}, "
                             f"pipe 2t {quor['run_pipe_2t'] / plain['run_pipe_2t']:.2f}, "
                             f"/dev/null 2t {quor['run_null_2t'] / plain['run_null_2t']:.2f}")
            if parts:
                lines.append(f"N = {count:,}, {form}: " + "; ".join(parts))
    return lines


def ratios(results, counts):
    lines = []
    for count in counts:
        quor, gtest = results.get((count, "quor", "plain")), results.get((count, "gtest", "plain"))
        if not quor or not gtest:
            continue
        lines.append(
            f"N = {count:,}: compile per test quor/GoogleTest {quor['compile_cpu'] / gtest['compile_cpu']:.2f}; "
            f"--list quor/GoogleTest {quor['list_cpu'] / gtest['list_cpu']:.2f}; "
            f"run into a pipe / into /dev/null, quor 1t {quor['run_pipe_1t'] / quor['run_null_1t']:.2f}, "
            f"2t {quor['run_pipe_2t'] / quor['run_null_2t']:.2f}, "
            f"GoogleTest {gtest['run_pipe_1t'] / gtest['run_null_1t']:.2f}")
    return "\n".join(lines + form_ratios(results, counts))


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--launch":
        sys.exit(launch_measured(sys.argv[2:]))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--suites", default=",".join(
        f"{kind}:{count}" for count in (1000, 10_000, 100_000) for kind in ("quor", "gtest")))
    parser.add_argument("--tests-per-file", type=int, default=500)
    parser.add_argument("--rows", type=int, default=10, help="rows of each table (form table)")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--work", type=pathlib.Path, default=ROOT / "build-registration-bench")
    parser.add_argument("--resume", action="store_true",
                        help="finish the builds that a stopped run left, adding to its figures")
    arguments = parser.parse_args()
    suites = []
    for suite in arguments.suites.split(","):
        name, _, count = suite.partition(":")
        kind, _, form = name.partition("-")
        form = form or "plain"
        if (kind not in ("quor", "gtest") or form not in FORMS or not count.isdigit()
                or int(count) < 1):
            parser.error(f"a suite is KIND:N or KIND-FORM:N, KIND quor or gtest, FORM one of "
                         f"{', '.join(sorted(FORMS))}: {suite}")
        suites.append((int(count), kind, form))
    counts = sorted({count for count, _, _ in suites})
    work = arguments.work.resolve()
    for count, form in sorted({(count, form) for count, _, form in suites}):
        files = max(1, -(-count // arguments.tests_per_file))
        subprocess.run([sys.executable, str(HERE / "synthetic_suite.py"), "--tests", str(count),
                        "--files", str(files), "--form", form, "--rows", str(arguments.rows),
                        str(work / "suites" / f"n{count}{suffix_of(form)}")], check=True)
    configure(work)
    subprocess.run(["ninja", "-C", str(work / "build"), "quor-harness"], check=True,
                   stdout=subprocess.DEVNULL)
    results = {}
    print(table({}), flush=True)
    for suite in suites:
        results[suite] = measure_suite(work, *suite, arguments.repeat, arguments.jobs,
                                       arguments.resume)
        print(table({suite: results[suite]}).splitlines()[-1], flush=True)
    print()
    print(table(results))
    print()
    print(ratios(results, counts))


if __name__ == "__main__":
    main()
