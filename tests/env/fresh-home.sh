#!/usr/bin/env bash
# Gives a test program an empty home of its own and runs it there, with a watchdog: a program still
# running after LIMIT seconds gets every thread's stack printed, then is killed; a program that dies
# on a signal gets the stacks from its core file (the kernel's "core" pattern writes it into the
# working folder, the home).
# Usage: tests/env/fresh-home.sh HOME LIMIT PROGRAM [ARGS...]
home=$1 limit=$2
shift 2
rm -rf "$home" && mkdir -p "$home/data" "$home/config" "$home/cache" "$home/state" && cd "$home" || exit 1
ulimit -c unlimited 2>/dev/null

stacks() {   # PID | PROGRAM CORE
  gdb -batch -nx -q -ex "set pagination off" "$@" -ex "thread apply all bt" 2>&1 |
    grep -v -E '^\[New LWP|^\[Thread debugging|^Using host libthread_db|^warning: (Unable to find|could not find|Section|Can.t open file)|^$'
}

env --default-signal=INT,QUIT "$@" &   # a background job of a script would ignore them
pid=$!
trap 'kill -KILL $pid 2>/dev/null' TERM INT HUP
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
