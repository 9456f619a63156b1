#!/usr/bin/env bash
# Checks that every C++ file of the repository is laid out as .clang-format says; prints what
# differs and fails otherwise. `clang-format -i FILE` lays a file out.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
git ls-files -z '*.cpp' '*.hpp' | xargs -0 clang-format --dry-run --Werror
