#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over the runtime's and the harness's sources, with
# the compile commands of BUILD_DIR, a build with clang++-19 and a unit per source file (the
# clang preset). Fails on any finding.
#   scripts/tidy.sh [BUILD_DIR]    default: build-clang
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build-clang}
[[ -f "$build/compile_commands.json" ]] || {
  echo "tidy: no compile_commands.json in $build (cmake --preset clang)" >&2
  exit 1
}
cd "$root"
git ls-files -z 'components/quor-runtime/src/*.cpp' 'components/quor-harness/src/*.cpp' \
  | xargs -0 -n 4 -P "$(nproc)" clang-tidy-19 -p "$build" --quiet
