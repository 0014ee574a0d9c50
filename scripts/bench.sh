#!/usr/bin/env bash
# Builds, then runs every benchmark (each program named bench_* under BUILD/bench) inside the
# headless test environment and prints its figures. Benchmarks are not tests: a figure that misses
# its goal is reported by the program, and only a program that cannot measure fails the run.
# Usage: scripts/bench.sh            (build directory: $ZV_BUILD_DIR, default build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZV_BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"

mapfile -t benches < <(find "$build/bench" -type f -executable -name 'bench_*' 2>/dev/null | sort)
if ((${#benches[@]} == 0)); then
  echo "bench: no benchmark programs under $build/bench" >&2
  exit 1
fi
failed=0
for b in "${benches[@]}"; do
  echo "== $(basename "$b")"
  QT_QPA_PLATFORM=offscreen "$root/tests/env/test-env.sh" "$build" "$b" || { echo "bench: $(basename "$b") failed" >&2; failed=1; }
done
exit "$failed"
