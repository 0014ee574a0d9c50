#!/usr/bin/env bash
# Gives a test program an empty home of its own and runs it there, with a watchdog: a program still
# running after LIMIT seconds gets every thread's stack printed, then is killed; a program that dies
# on a signal gets the stacks from its core file (the kernel's "core" pattern writes it into the
# working folder, the home). The program runs in a session of its own: whatever it started and left
# running when it ended (a display server, a simulated device, the program under test), however it
# ended, is killed and named. Its temporary files (TMPDIR) go into a folder of its own, removed then.
# With ZV_TEST_PROGRAM_COPY set, the program runs as a copy of itself in that folder, so that what it
# writes beside itself stays there too; ZV_TEST_PROGRAM_COPY then names the copy's folder.
# Started as root (ctest run by hand in a build folder), the program runs as the tests' throwaway
# user (tests/env/test-user.sh), who may write its home and temporary folders only.
# Usage: tests/env/fresh-home.sh HOME LIMIT PROGRAM [ARGS...]
here=$(cd "$(dirname "$0")" && pwd)
# The home's own name is not followed: a link in its place (a test program's doing) is removed, never
# what it leads to.
home=$(realpath -m -- "$(dirname -- "$1")")/$(basename -- "$1") limit=$2
shift 2
case $1 in */*) set -- "$(realpath -- "$1")" "${@:2}" ;; esac   # run from the home, named as given
rm -rf "$home" && mkdir -p "$home/data" "$home/config" "$home/cache" "$home/state" && cd "$home" || exit 1
export ZV_TEST_HOME="$home"   # the test programs start only in it (tests/env/test_home_guard.cpp)
ulimit -c unlimited 2>/dev/null
TMPDIR=$(mktemp -d "${TMPDIR:-/tmp}/zv-test.XXXXXX") || exit 1
export TMPDIR
# ZV_TEST_OTHER_FS_TMP set: a second temporary folder, on a file system apart from the first
# (/dev/shm), named by ZV_TEST_OTHER_FS_TMP and removed with the first.
if [ -n "${ZV_TEST_OTHER_FS_TMP:-}" ]; then
  ZV_TEST_OTHER_FS_TMP=$(mktemp -d /dev/shm/zv-test.XXXXXX) || exit 1
  export ZV_TEST_OTHER_FS_TMP
fi
if [ -n "${ZV_TEST_PROGRAM_COPY:-}" ]; then
  export ZV_TEST_PROGRAM_COPY="$TMPDIR/program"
  mkdir "$ZV_TEST_PROGRAM_COPY" && cp "$1" "$ZV_TEST_PROGRAM_COPY/" || exit 1
  set -- "$ZV_TEST_PROGRAM_COPY/$(basename "$1")" "${@:2}"
fi

stacks() {   # PID | PROGRAM CORE
  gdb -batch -nx -q -ex "set pagination off" "$@" -ex "thread apply all bt" 2>&1 |
    grep -v -E '^\[New LWP|^\[Thread debugging|^Using host libthread_db|^warning: (Unable to find|could not find|Section|Can.t open file)|^$'
}

# The processes of the program's session still running, one "PID COMMAND LINE" a line.
left_running() {
  local stat line fields
  for stat in /proc/[0-9]*/stat; do
    { read -r line <"$stat"; } 2>/dev/null || continue
    read -r -a fields <<<"${line##*) }"   # state, parent, group, session...
    [ "${fields[3]}" = "$pid" ] && [ "${fields[0]}" != Z ] || continue
    stat=${stat%/stat}
    echo "${stat#/proc/} $(tr '\0' ' ' <"$stat/cmdline" 2>/dev/null)"
  done
}
end_session() {
  local left
  left=$(left_running)
  [ -n "$left" ] || return 0
  while IFS= read -r line; do
    kill -KILL "${line%% *}" 2>/dev/null
    echo "watchdog: left running, killed: ${line% }"
  done <<<"$left"
}

. "$here/test-user.sh"
as_test_user=()
if zv_drops_to_test_user && zv_test_user_reaches "$1" "$home"; then
  chown -R "$zv_test_uid:$zv_test_uid" "$home" "$TMPDIR" ${ZV_TEST_OTHER_FS_TMP:+"$ZV_TEST_OTHER_FS_TMP"} || exit 1
  as_test_user=("${zv_as_test_user[@]}")
fi

# A background job of a script would ignore interrupt and quit; setsid gives it a session whose id
# is its pid (it is no group leader, so setsid does not fork).
setsid env --default-signal=INT,QUIT "${as_test_user[@]}" "$@" &
pid=$!
trap 'kill -KILL $pid 2>/dev/null; end_session' TERM INT HUP
trap 'end_session; rm -rf "$TMPDIR" ${ZV_TEST_OTHER_FS_TMP:+"$ZV_TEST_OTHER_FS_TMP"}' EXIT
sleep "$limit" >/dev/null 2>&1 </dev/null &
dog=$!
wait -n -p ended "$pid" "$dog"
rc=$?
if [ "$ended" = "$dog" ]; then
  echo "watchdog: $(basename "$1") still running after ${limit}s; the stacks of its threads:"
  stacks -p "$pid"
  kill -KILL "$pid" 2>/dev/null
  wait "$pid"
  echo "watchdog: $(basename "$1") killed"
  exit 1
fi
kill "$dog" 2>/dev/null
if ((rc > 128)); then
  echo "watchdog: $(basename "$1") died on signal $((rc - 128)) ($(kill -l $((rc - 128))))"
  found=0
  for core in "$home"/core "$home"/core.*; do
    [ -f "$core" ] || continue
    found=1
    echo "watchdog: the stacks of its threads:"
    stacks "$1" "$core"
    rm -f "$core"
  done
  ((found)) || echo "watchdog: no core file in $home (core_pattern: $(cat /proc/sys/kernel/core_pattern))"
fi
exit "$rc"
