#!/usr/bin/env bash
# Sets up, builds, and runs the suite with the given options and filters.
# Standard output and the exit status are the suite's own.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$root/scripts/setup.sh"
"$root/scripts/build.sh" quor-tests
# The usage text names the program as the user invoked it.
exec -a "$0" "$root/build/bin/quor-tests" "$@"
