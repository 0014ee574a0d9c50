#!/usr/bin/env bash
# Builds, then runs every benchmark (each program named bench_* under BUILD/bench) twice inside the
# headless test environment: on its Xvfb display with GLX (the xcb platform, as a user's X session
# runs the program) and offscreen. Each prints its figures beside a floor measured in the same run.
# Benchmarks are not tests: a figure that misses its goal is reported by the program, and only a
# program that cannot measure fails the run. Each runs as a test does (tests/env/fresh-home.sh): in
# a home of its own, with temporary files that go with it however it ends.
# Usage: scripts/bench.sh [NAME...]   (only the benchmarks whose name contains NAME; build directory:
#                                      $ZV_BUILD_DIR, default build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m -- "${ZV_BUILD_DIR:-$root/build}")
"$root/scripts/setup.sh"

mapfile -t benches < <(find "$build/bench" -type f -executable -name 'bench_*' 2>/dev/null | sort)
if ((${#benches[@]} == 0)); then
  echo "bench: no benchmark programs under $build/bench" >&2
  exit 1
fi
failed=0
for b in "${benches[@]}"; do
  name=$(basename "$b")
  if (($#)); then
    wanted=0
    for n in "$@"; do [[ $name == *"$n"* ]] && wanted=1; done
    ((wanted)) || continue
  fi
  for platform in xcb offscreen; do
    echo "== $name ($platform$([ $platform = xcb ] && echo ', Xvfb with GLX'))"
    h=$build/bench-homes/$name
    QT_QPA_PLATFORM=$platform "$root/tests/env/test-env.sh" "$build" env HOME="$h" XDG_DATA_HOME="$h/data" \
      XDG_CONFIG_HOME="$h/config" XDG_CACHE_HOME="$h/cache" XDG_STATE_HOME="$h/state" \
      "$root/tests/env/fresh-home.sh" "$h" 1800 "$b" ||
      { echo "bench: $name ($platform) failed" >&2; failed=1; }
  done
done
exit "$failed"
