#!/usr/bin/env bash
# Started as root, the tests run as the throwaway test user, however they are started: through
# tests/env/test-env.sh (scripts/test.sh, scripts/bench.sh) for a checkout that others can reach,
# for one inside a folder closed to others (a clone under /root) and one closed itself (a clone
# straight into mktemp -d, as the README's test command makes), and through
# tests/env/fresh-home.sh alone (ctest run by hand in a build folder), where a test of the serial
# link still gets its ports beside the stale locks of root's that a killed run left in /run/lock.
# Run as another user (the suite's own runner has dropped to the test user already), there is
# nothing to check: skipped.
# Usage: tests/env/test-user-selftest.sh WORK_FOLDER SERIAL_TEST_PROGRAM
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$1 serial_test=$2 uid=${ZV_TEST_UID:-47000}
if [ "$(id -u)" != 0 ] || [ "${ZV_TEST_AS_ROOT:-0}" = 1 ]; then
  echo "test user: not started as root; skipped"
  exit 77
fi
failed=0
rm -rf "$work" && mkdir -p "$work/open/build" || exit 1
closed=$(mktemp -d "$work/closed.XXXXXX") && mkdir -p "$closed/repo/tests" "$closed/repo/build" &&
  cp -r "$here" "$closed/repo/tests/" || exit 1
checkout_at() { mkdir -p "$1/tests" "$1/build" && cp -r "$here" "$1/tests/"; }   # FOLDER
self=$(mktemp -d "$work/self.XXXXXX") && checkout_at "$self" && echo kept >"$self/.marker" &&
  ln -s .marker "$self/link" || exit 1
linked=$(mktemp -d "$work/linked.XXXXXX") && checkout_at "$linked/real" && chmod 755 "$linked/real" &&
  ln -s real "$linked/link" || exit 1
beside=$(mktemp -d "$work/beside.XXXXXX") && checkout_at "$beside/repo" && mkdir "$beside/build" || exit 1
outside=$(mktemp -d "$work/build.XXXXXX") || exit 1
fallback=$(mktemp -d "$work/fallback.XXXXXX") && checkout_at "$fallback" &&
  chmod 700 "$fallback/tests/env/test-env.sh" || exit 1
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
# A checkout closed itself, the runner started from inside it: the test user reads its files,
# hidden and linked ones too, by paths relative to where it started.
ran_as self-closed sh -c "cd '$self' && tests/env/test-env.sh build sh -c \
  'grep -q kept .marker && grep -q kept link && test -r tests/env/test-env.sh && id -u >\"$work/self-closed.uid\"'"
ran_as linked "$linked/link/tests/env/test-env.sh" "$linked/link/build" sh -c "id -u >'$work/linked.uid'"
# A build folder beside the checkout in a closed folder, and one closed itself: what the tests write
# into it, more than a cover could hold, is there after the run.
big=2000000
ran_as beside "$beside/repo/tests/env/test-env.sh" "$beside/build" \
  sh -c "head -c $big /dev/zero >'$beside/build/test-homes/big' && id -u >'$work/beside.uid'"
ran_as outside "$here/test-env.sh" "$outside" \
  sh -c "head -c $big /dev/zero >'$outside/test-homes/big' && id -u >'$work/outside.uid'"
for f in "$beside/build" "$outside"; do
  [ "$(stat -c %s "$f/test-homes/big" 2>/dev/null)" = $big ] || { echo "FAIL: the tests' file in $f is gone"; failed=1; }
done
# A runner the test user can't start: the tests stay root, in the real checkout, not in its cover.
"$fallback/tests/env/test-env.sh" "$fallback/build" sh -c "echo new >'$fallback/new'" >"$work/fallback.out" 2>&1
grep -q new "$fallback/new" 2>/dev/null || { echo "FAIL: root's file in the checkout is gone"; cat "$work/fallback.out"; failed=1; }
ran_as fresh-home "$here/fresh-home.sh" "$work/home" 30 sh -c "id -u >'$work/fresh-home.uid'"
# A home that a test program replaced by a link, to a folder of root's: the next fresh home is made
# in the link's place, and the folder the link led to keeps its files and its owner.
mkdir -p "$work/homes" "$work/elsewhere" && echo kept >"$work/elsewhere/file" &&
  ln -s ../elsewhere "$work/homes/linked" || exit 1
"$here/fresh-home.sh" "$work/homes/linked" 30 true >"$work/linked-home.out" 2>&1
if ! grep -q kept "$work/elsewhere/file" 2>/dev/null || [ -L "$work/homes/linked" ] ||
  [ "$(stat -c %u "$work/elsewhere")" != 0 ]; then
  echo "FAIL: a fresh home made through the link it replaced"
  cat "$work/linked-home.out"
  failed=1
fi
# Stale locks of root's on the next free pseudo-terminals, in a lock folder of this check's own.
stale_locks_then() {   # COMMAND...
  mount -t tmpfs -o mode=1777,size=1m zv-stale-locks "$(readlink -f /var/lock)" || return 1
  local i n=0
  for ((i = 0; i < 400 && n < 6; i++)); do
    [ -e "/dev/pts/$i" ] || { printf '%10d\nzv\nhost\n' 99999999 >"/var/lock/LCK..pts_$i" && n=$((n + 1)); }
  done
  "$@"
}
export -f stale_locks_then
h=$work/serial
unshare --mount --propagation private bash -c 'stale_locks_then "$@"' - env HOME="$h" XDG_DATA_HOME="$h/data" \
  XDG_CONFIG_HOME="$h/config" XDG_CACHE_HOME="$h/cache" XDG_STATE_HOME="$h/state" QT_QPA_PLATFORM=offscreen \
  "$here/fresh-home.sh" "$h" 60 "$serial_test" >"$work/serial.out" 2>&1 ||
  { echo "FAIL: $(basename "$serial_test") beside stale locks of root's:"; cat "$work/serial.out"; failed=1; }
for f in "$closed" "$self" "$linked" "$beside" "$outside" "$fallback"; do
  [ "$(stat -c %a "$f")" = 700 ] || { echo "FAIL: the closed folder $f's mode changed"; failed=1; }
done

((failed)) || echo "test user: ok"
exit "$failed"
