#!/usr/bin/env bash
# Started as root, the tests run as the throwaway test user, however they are started: through
# tests/env/test-env.sh (scripts/test.sh, scripts/bench.sh) for a checkout that others can reach
# and for one inside a folder closed to others (a clone under mktemp -d, as CI makes), and through
# tests/env/fresh-home.sh alone (ctest run by hand in a build folder). Run as another user (the
# suite's own runner has dropped to the test user already), there is nothing to check: skipped.
# Usage: tests/env/test-user-selftest.sh WORK_FOLDER
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$1 uid=${ZV_TEST_UID:-47000}
if [ "$(id -u)" != 0 ] || [ "${ZV_TEST_AS_ROOT:-0}" = 1 ]; then
  echo "test user: not started as root; skipped"
  exit 77
fi
failed=0
rm -rf "$work" && mkdir -p "$work/open/build" || exit 1
closed=$(mktemp -d "$work/closed.XXXXXX") && mkdir -p "$closed/repo/tests" "$closed/repo/build" &&
  cp -r "$here" "$closed/repo/tests/" || exit 1
trap 'rm -rf "$work"' EXIT

ran_as() {   # NAME RUNNER... : the runner's command writes its uid into the file NAME
  local name=$1 seen
  shift
  "$@" >"$work/$name.out" 2>&1
  seen=$(cat "$work/$name.uid" 2>/dev/null || true)
  [ "$seen" = "$uid" ] || { echo "FAIL: $name: ran as uid '$seen', not $uid"; cat "$work/$name.out"; failed=1; }
}
chmod 777 "$work"
ran_as open "$here/test-env.sh" "$work/open/build" sh -c "id -u >'$work/open.uid'"
ran_as closed "$closed/repo/tests/env/test-env.sh" "$closed/repo/build" sh -c "id -u >'$work/closed.uid'"
ran_as fresh-home "$here/fresh-home.sh" "$work/home" 30 sh -c "id -u >'$work/fresh-home.uid'"
[ "$(stat -c %a "$closed")" = 700 ] || { echo "FAIL: the closed folder's mode changed"; failed=1; }

((failed)) || echo "test user: ok"
exit "$failed"
