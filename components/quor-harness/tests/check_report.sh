#!/usr/bin/env bash
# Runs a test program with the unstable options allowed and checks the report it writes:
#   check_report.sh junit SCHEMA STATUS COMMAND...   the output validates against SCHEMA
#   check_report.sh json STATUS COMMAND...           every line is a JSON object with a type and
#                                                    an event, and the last one closes the run
#                                                    or the list
# STATUS is the exit status COMMAND must end with. COMMAND runs with QUOR_BOOTSTRAP set; it
# names the report format itself.
set -uo pipefail

fail() {
  echo "check_report: $*" >&2
  exit 1
}

[[ $# -ge 3 ]] || fail "usage: check_report.sh junit SCHEMA STATUS COMMAND... | json STATUS COMMAND..."
format=$1
shift
case "$format" in
  junit)
    schema=$1
    shift
    [[ -f "$schema" ]] || fail "the schema is missing: $schema"
    command -v xmllint >/dev/null || fail "xmllint is missing (Debian package libxml2-utils)"
    ;;
  json)
    command -v jq >/dev/null || fail "jq is missing (Debian package jq)"
    ;;
  *)
    fail "unknown report format: $format"
    ;;
esac
expected_status=$1
shift

report=$(mktemp)
trap 'rm -f "$report"' EXIT
QUOR_BOOTSTRAP=1 "$@" >"$report"
status=$?
[[ $status -eq $expected_status ]] || fail "$* ended with status $status, not $expected_status"
[[ -s "$report" ]] || fail "$* wrote no report"

case "$format" in
  junit)
    xmllint --noout --schema "$schema" "$report" || fail "the report does not validate against $schema"
    ;;
  json)
    line_number=0
    while IFS= read -r line; do
      line_number=$((line_number + 1))
      printf '%s' "$line" | jq -e 'type == "object" and (.type | type) == "string" and (.event | type) == "string"' >/dev/null \
        || fail "line $line_number is not a report object: $line"
    done <"$report"
    tail -n 1 "$report" | jq -e '(.type == "run" and (.event == "ok" or .event == "failed")) or (.type == "list" and .event == "finished")' >/dev/null \
      || fail "the last line neither ends the run nor the list"
    ;;
esac
echo "check_report: $format report of $* checked ($(wc -l <"$report") lines)"
