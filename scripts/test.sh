#!/usr/bin/env bash
# Installs what is missing, checks the layout of the sources, builds with warnings as errors and
# runs the whole test suite headless; then runs the same suite under AddressSanitizer and UBSan,
# built beside the plain tests.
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

build() {   # BUILD_DIR CMAKE_ARGS...
  local dir=$1; shift
  ZV_BUILD_DIR=$dir "$root/scripts/setup.sh" -DZV_WERROR=ON "$@"
}

run_tests() {   # BUILD_DIR
  "$root/tests/env/test-env.sh" "$1" \
    ctest --test-dir "$1" --output-on-failure -j "$jobs" --timeout 600 "${ctest_args[@]}" || {
    local rc=$?
    failures "$1/Testing/Temporary/LastTest.log"
    return $rc
  }
}

# The failing checks of a run, gathered at the end where they are not buried in the tests' logs.
failures() {
  echo "== Failing checks ($1)"
  grep -E -A4 'FAIL!  :|ERROR: AddressSanitizer|runtime error:|Test timeout|Segmentation fault|Subprocess aborted|watchdog:' "$1" |
    grep -v -E 'QDEBUG|QWARN' | head -80 || true
}

asan=$root/build-asan
asan_args=(-DZV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DZV_BUILD_BENCH=OFF)
"$root/scripts/setup.sh" --packages-only
"$root/scripts/check-format.sh"
asan_build=
if ((plain)); then
  build "${ZV_BUILD_DIR:-$root/build}"
  # The sanitizer's build runs beside the plain tests at the lowest priority: it takes the cores
  # they leave idle (most of their time goes to the tests that run alone) and yields to them.
  if ((sanitized)); then
    mkdir -p "$asan"
    setsid nice -n 19 bash -c "$(declare -f build); root='$root'; build '$asan' ${asan_args[*]}" \
      >"$asan/build.log" 2>&1 &
    asan_build=$!
    trap 'kill -- "-$asan_build" 2>/dev/null' EXIT
  fi
  run_tests "${ZV_BUILD_DIR:-$root/build}"
fi
if ((sanitized)); then
  echo "== The same suite under AddressSanitizer and UBSan (build-asan/)"
  if [ -n "$asan_build" ]; then
    wait "$asan_build" || { tail -40 "$asan/build.log"; exit 1; }
    trap - EXIT
    tail -1 "$asan/build.log"
  else
    build "$asan" "${asan_args[@]}"
  fi
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  run_tests "$asan"
fi
