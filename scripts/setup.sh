#!/usr/bin/env bash
# Installs the Debian packages that building and testing quor-tests needs, and only those missing.
#   setup.sh        what run.sh and test.sh need
#   setup.sh --ci   that, and what CI's further checks need (.ci/run)
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev doctest-dev
  libopenblas-dev libfmt-dev libboost-stacktrace-dev
  libxml2-utils nlohmann-json3-dev jq python3 python3-junitparser
)
# The format check, clang-tidy, and the build with a second compiler (clang 19 is the first of
# Debian's that compiles the standard library's <expected>), with libFuzzer's runtime for the
# fuzzing build of its property tests.
ci_packages=(clang-format clang-19 clang-tidy-19 libclang-rt-19-dev)

case "${1-}" in
  "") ;;
  --ci) packages+=("${ci_packages[@]}") ;;
  *)
    echo "usage: setup.sh [--ci]" >&2
    exit 2
    ;;
esac

missing=()
while read -r status name; do
  [[ "$status" == "ii" ]] || missing+=("$name")
done < <(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${packages[@]}" 2>/dev/null || true)
# dpkg-query prints nothing at all for a package it has never heard of.
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Package}\n' "$package" >/dev/null 2>&1 || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)

command="apt-get update && apt-get install -y ${missing[*]}"
if [[ $(id -u) -ne 0 ]]; then
  echo "setup: missing packages: ${missing[*]}" >&2
  echo "setup: run as root: $command" >&2
  exit 1
fi
echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update >&2
apt-get install -y --no-install-recommends "${missing[@]}" >&2
