#!/usr/bin/env bash
# Process-level checks of the runtime's start, failure hook and backtrace switches.
set -u
probe=$1
failures=0
check() {  # description, expected, actual
    if [[ "$2" != "$3" ]]; then
        printf 'FAIL: %s\n--- expected ---\n%s\n--- actual ---\n%s\n' "$1" "$2" "$3"
        failures=$((failures + 1))
    fi
}
contains() {  # description, needle, haystack
    [[ "$3" == *"$2"* ]] || { printf 'FAIL: %s: %q not in\n%s\n' "$1" "$2" "$3"; failures=$((failures + 1)); }
}
lacks() {
    [[ "$3" != *"$2"* ]] || { printf 'FAIL: %s: %q found in\n%s\n' "$1" "$2" "$3"; failures=$((failures + 1)); }
}
unset QUOR_BACKTRACE QUOR_LIB_BACKTRACE

out=$("$probe" return 2>&1); status=$?
check "a returning root exits 0" 0 "$status"
check "a returning root prints" "returned" "$out"

err=$("$probe" fail 2>&1 >/dev/null); status=$?
check "an aborting root exits 101" 101 "$status"
masked=$(sed -E 's/\(([0-9]+)\) panicked/(ID) panicked/; s/:[0-9]+:[0-9]+:$/:L:C:/' <<<"$err")
check "the failure report on the main thread" \
"
thread 'main' (ID) panicked at components/quor-runtime/tests/probe_main.cpp:L:C:
assertion \`left == right\` failed
  left: 1
 right: 2
note: run with \`QUOR_BACKTRACE=1\` environment variable to display a backtrace" "$masked"
tid=$(sed -nE "s/^thread 'main' \(([0-9]+)\).*/\1/p" <<<"$err")
[[ "$tid" =~ ^[0-9]+$ ]] || { echo "FAIL: no thread id in the report"; failures=$((failures + 1)); }

err=$("$probe" fail-twice 2>&1 >/dev/null); status=$?
check "second failure exits 101" 101 "$status"
check "the note comes once per process" 1 "$(grep -c 'note: run with' <<<"$err")"
contains "the worker's report names it" "thread 'probe::worker' (" "$err"
contains "the main thread's report follows" "thread 'main' (" "$err"

err=$(QUOR_BACKTRACE=1 "$probe" fail 2>&1 >/dev/null)
lacks "no note with backtraces on" "note: run with" "$err"
contains "a backtrace follows the failure" "stack backtrace:" "$err"
contains "the backtrace is symbolised" "probe_main.cpp" "$err"

check "an error value without backtraces" "boom" "$("$probe" error-report)"
for settings in "QUOR_LIB_BACKTRACE=1" "QUOR_BACKTRACE=1" "QUOR_BACKTRACE=0 QUOR_LIB_BACKTRACE=1"; do
    out=$(env $settings "$probe" error-report)
    contains "error value gains a backtrace with $settings" $'boom\n\nStack backtrace:\n' "$out"
    contains "the backtrace is real with $settings" "quor_runtime::Error::Error" "$out"
done
for settings in "QUOR_LIB_BACKTRACE=0 QUOR_BACKTRACE=1" "QUOR_BACKTRACE=0"; do
    check "no backtrace with $settings" "boom" "$(env $settings "$probe" error-report)"
done

err=$("$probe" throw 2>&1 >/dev/null); status=$?
check "an escaping exception exits 101" 101 "$status"
check "an escaping exception is reported" "error: unexpected exception" "$err"

err=$( { "$probe" write-closed-pipe | true; } 2>&1 ); status=$?
check "writing to a closed pipe fails without killing the process" "write failed" "$err"

err=$("$probe" crash-outside-a-test 2>&1); status=$?
check "a crash outside any test ends the process by its signal" 139 "$status"
check "a crash outside any test names no test" "" "$err"

err=$("$probe" crash-in-a-test 2>&1); status=$?
check "a crash in a test ends the process by its signal" 136 "$status"
check "a crash in a test names it and the signal" "error: test probe::crashes crashed: signal 8 (Floating point exception)" "$err"

[[ $failures -eq 0 ]] && echo "process tests passed" || exit 1
