#!/usr/bin/env bash
# All tests: the main build if it is missing, then a sanitizer build of the
# tests, run in parallel. The exit status is the tests'.
set -euo pipefail
cd "$(dirname "$0")"
top=$(pwd)

# The main build, with SDL3 and Dear ImGui: the smoke tests need them.
full_build() { grep -q '^MORVANE_FULL_BUILD:INTERNAL=ON' "$1/CMakeCache.txt" 2>/dev/null; }
if [ ! -f "$top/build/build.ninja" ] || ! full_build "$top/build"; then ./setup.sh; fi

# Shared test data lives beside the project (or beside the repository this
# one was cloned from).
if [ -z "${MORVANE_TESTDATA:-}" ]; then
  for base in "$top/.." "$(git -C "$top" config --get remote.origin.url 2>/dev/null)/.."; do
    if [ -d "$base/shared/testdata" ]; then MORVANE_TESTDATA=$(cd "$base/shared/testdata" && pwd); break; fi
  done
fi
[ -n "${MORVANE_TESTDATA:-}" ] || echo "test: no shared test data found; the conformance tests will be skipped" >&2

# The sanitizer tree uses the SDL3 and Dear ImGui that setup.sh gave the main tree.
deps=()
for var in SDL3_DIR IMGUI_SOURCE_DIR; do
  value=$(sed -n "s/^$var:[A-Z]*=//p" "$top/build/CMakeCache.txt")
  [ -z "$value" ] || deps+=("-D$var=$value")
done

log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { cmake -S "$top" -B "$top/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_SANITIZE=ON \
  -DMORVANE_BENCH=OFF "-DMORVANE_TESTDATA=${MORVANE_TESTDATA:-}" "${deps[@]}" && cmake --build "$top/build-asan"; } \
  >"$log" 2>&1; then
  cat "$log" >&2
  echo "test: the sanitizer build failed" >&2
  exit 1
fi
full_build "$top/build-asan" || { echo "test: the sanitizer build lacks SDL3 or Dear ImGui" >&2; exit 1; }

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd "$top/build-asan"
ctest -j "$(nproc)" --output-on-failure --timeout 600
