#!/usr/bin/env bash
# A test program run by hand, outside the home its runner gives it, refuses to start and leaves the
# program's data folders as they were; through tests/env/fresh-home.sh it runs. One that needs the
# test environment's display or sound server (ZV_TEST_NEEDS_ENV=1) runs only inside it, and so does a
# benchmark, whatever it is given.
# Usage: tests/env/home-guard-selftest.sh WORK_FOLDER TEST_PROGRAM [BENCHMARK_PROGRAM]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$1 program=$2 bench=${3:-} runner=ctest
failed=0
rm -rf "$work" && mkdir -p "$work/user/.local/share/Zavrion/db" "$work/elsewhere" || exit 1
store="$work/user/.local/share/Zavrion/db/zavrion.db"
echo "a user's device store" >"$store"

refused() {   # NAME ENV...
  local name=$1 rc
  shift
  env -u ZV_TEST_HOME -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME \
    QT_QPA_PLATFORM=offscreen "$@" "$program" >"$work/$name.out" 2>&1
  rc=$?
  [ "$rc" = 2 ] || { echo "FAIL: $name: exit status $rc, not 2"; cat "$work/$name.out"; failed=1; }
  grep -q "run it through $runner" "$work/$name.out" || { echo "FAIL: $name: no reason given"; failed=1; }
}
refused "by hand" HOME="$work/user"
refused "another home" HOME="$work/user" ZV_TEST_HOME="$work/elsewhere"
refused "data elsewhere" HOME="$work/user" ZV_TEST_HOME="$work/user" XDG_DATA_HOME="$work/elsewhere"
[ "$(cat "$store")" = "a user's device store" ] || { echo "FAIL: the user's device store changed"; failed=1; }

in_runner() {   # NAME ENV... : the program in a home of its runner's
  local home="$work/$1"
  shift
  env "$@" HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
    XDG_STATE_HOME="$home/state" QT_QPA_PLATFORM=offscreen bash "$here/fresh-home.sh" "$home" 60 "$program" -functions
}
in_runner runner >"$work/runner.out" 2>&1 || { echo "FAIL: refused in its runner's home:"; cat "$work/runner.out"; failed=1; }
in_runner env ZV_TEST_NEEDS_ENV=1 ZV_TEST_ENV=1 >"$work/env.out" 2>&1 ||
  { echo "FAIL: a test that needs the environment refused inside it:"; cat "$work/env.out"; failed=1; }
# One that types on its display or changes the sound server, run by hand: on a desktop those would
# be the user's.
in_runner desktop -u ZV_TEST_ENV ZV_TEST_NEEDS_ENV=1 >"$work/desktop.out" 2>&1
rc=$?
[ "$rc" = 2 ] || { echo "FAIL: desktop: exit status $rc, not 2"; cat "$work/desktop.out"; failed=1; }
grep -q 'run it through tests/env/test-env.sh' "$work/desktop.out" || { echo "FAIL: desktop: no reason given"; failed=1; }

if [ -n "$bench" ]; then
  program=$bench runner=scripts/bench.sh
  refused "benchmark by hand" HOME="$work/user"
  in_runner bench-desktop -u ZV_TEST_ENV >"$work/bench-desktop.out" 2>&1
  rc=$?
  [ "$rc" = 2 ] || { echo "FAIL: bench-desktop: exit status $rc, not 2"; cat "$work/bench-desktop.out"; failed=1; }
  grep -q 'run it through tests/env/test-env.sh' "$work/bench-desktop.out" ||
    { echo "FAIL: bench-desktop: no reason given"; failed=1; }
  [ "$(cat "$store")" = "a user's device store" ] || { echo "FAIL: the user's device store changed"; failed=1; }
fi

((failed)) || echo "home guard: ok"
exit "$failed"
