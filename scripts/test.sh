#!/usr/bin/env bash
# Installs what is missing, checks the layout of the sources, builds with warnings as errors and
# runs the whole test suite headless; then builds and runs the same suite under AddressSanitizer
# and UBSan.
#   scripts/test.sh              all of it (what CI runs): build/, then build-asan/
#   scripts/test.sh --quick      without the sanitizer pass
#   scripts/test.sh --sanitize   only the sanitizer pass
# Extra ctest arguments follow "--", e.g. scripts/test.sh --quick -- -L rules
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
plain=1 sanitized=1
case "${1:-}" in
  --quick) sanitized=0; shift ;;
  --sanitize) plain=0; shift ;;
esac
[ "${1:-}" = "--" ] && shift
ctest_args=("$@")
jobs=$(nproc); [ "$jobs" -gt 8 ] && jobs=8

suite() {   # BUILD_DIR CMAKE_ARGS...
  local build=$1; shift
  ZV_BUILD_DIR=$build "$root/scripts/setup.sh" -DZV_WERROR=ON "$@"
  "$root/tests/env/test-env.sh" "$build" \
    ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 "${ctest_args[@]}" || {
    local rc=$?
    failures "$build/Testing/Temporary/LastTest.log"
    return $rc
  }
}

# The failing checks of a run, gathered at the end where they are not buried in the tests' logs.
failures() {
  echo "== Failing checks ($1)"
  grep -E -A4 'FAIL!  :|ERROR: AddressSanitizer|runtime error:|Test timeout|Segmentation fault|Subprocess aborted|watchdog:' "$1" |
    grep -v -E 'QDEBUG|QWARN' | head -80 || true
}

"$root/scripts/setup.sh" --packages-only
"$root/scripts/check-format.sh"
if ((plain)); then
  suite "${ZV_BUILD_DIR:-$root/build}"
fi
if ((sanitized)); then
  echo "== The same suite under AddressSanitizer and UBSan (build-asan/)"
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  suite "$root/build-asan" -DZV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DZV_BUILD_BENCH=OFF
fi
