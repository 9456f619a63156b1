#!/usr/bin/env bash
# Configures (once) and builds the project in build/. Everything it prints goes to standard error,
# and nothing at all when the build is already up to date.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"

if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUOR_WERROR=ON >&2
fi
cd "$build"
set +e
ninja "$@" 2>&1 | grep -v -x 'ninja: no work to do\.' >&2
status=${PIPESTATUS[0]}
set -e
exit "$status"
