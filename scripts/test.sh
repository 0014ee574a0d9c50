#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite headless.
#   scripts/test.sh              normal build in build/
#   scripts/test.sh --sanitize   AddressSanitizer + UBSan build in build-asan/
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
args=()
if [ "${1:-}" = "--sanitize" ]; then
  export ZV_BUILD_DIR=$root/build-asan
  args=(-DZV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
fi
build=${ZV_BUILD_DIR:-$root/build}
"$root/scripts/setup.sh" "${args[@]}"
jobs=$(nproc); [ "$jobs" -gt 8 ] && jobs=8
"$root/tests/env/test-env.sh" "$build" ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
