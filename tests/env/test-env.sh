#!/usr/bin/env bash
# Runs a command inside the headless test environment: a private Xvfb display, a private
# PulseAudio with the test sound source and sink, and the fake-camera GStreamer plugin.
# Everything it starts is stopped when the command ends. The command gets a home and XDG folders
# inside the environment's work folder (each test program gets its own inside that, from
# tests/CMakeLists.txt), and the run fails if a file of the machine's it must never write changed.
# Usage: tests/env/test-env.sh BUILD_DIR COMMAND [ARGS...]
set -uo pipefail
build=$(cd "$1" && pwd -P); shift

# As root, the environment and the command run as the tests' throwaway user (tests/env/test-user.sh),
# who may write only the build's folders of test and benchmark homes and results, and the work folder.
. "$(dirname "$0")/test-user.sh"
# Serial ports are locked with files in /var/lock that outlive a killed process. Stale ones of root's
# would refuse the ports to the test user, and the tests' own would pile up there: as root, the tests
# get a lock folder of their own in a mount namespace, gone when they end.
if [ "$(id -u)" = 0 ] && [ -z "${ZV_TEST_LOCKS:-}" ] && unshare --mount --propagation private true 2>/dev/null; then
  export ZV_TEST_LOCKS=private
  exec unshare --mount --propagation private "$0" "$build" "$@"
fi
# A checkout inside a folder closed to others (a clone under /root), or closed itself (cloned
# straight into mktemp -d, as the README's test command does), is out of the test user's reach, and
# so is such a build folder: in the namespace, each closed folder on the way to them is covered by an
# open one that holds only the next folder on the way and the links beside it, the real ones, and
# the checkout or build folder, if closed, by an open one that holds each of its entries.
zv_covers=()            # the covered folders, in the order covered
declare -A zv_held=()   # covered folder: the real one, held where the test user can't reach
hold_entry() {   # COVER HELD NAME: the real folder's entry NAME, put into the cover
  local from=$2/$3 to=$1/$3
  if [ -L "$from" ]; then cp -P "$from" "$to"
  elif [ -d "$from" ]; then mkdir "$to" && mount --rbind "$from" "$to"
  else : >"$to" && mount --rbind "$from" "$to"
  fi
}
open_folder() {   # FOLDER HOLD_FOLDER [ENTRY]: covers FOLDER; with ENTRY it holds that and links only
  local held
  held=$(mktemp -d "$2/way.XXXXXX") && mount --rbind "$1" "$held" &&
    mount -t tmpfs -o mode=755,size=1m zv-open-way "$1" || return 1
  zv_covers+=("$1") zv_held[$1]=$held
  (
    shopt -s dotglob nullglob
    for entry in "$held"/*; do
      name=${entry##*/}
      if [ -z "${3:-}" ] || [ "$name" = "$3" ] || [ -L "$entry" ]; then hold_entry "$1" "$held" "$name" || exit 1; fi
    done
  )
}
open_way_to() {   # FOLDER HOLD_FOLDER: FOLDER a physical path
  local dir='' next rest=${1#/}
  while [ -n "$rest" ]; do
    next=${rest%%/*} rest=${rest#"$next"} rest=${rest#/}
    if [ -z "$dir" ]; then
      :
    elif [ -n "${zv_held[$dir]:-}" ]; then   # covered on the way to another folder
      [ -e "$dir/$next" ] || [ -L "$dir/$next" ] || hold_entry "$dir" "${zv_held[$dir]}" "$next" || return 1
    elif ! "${zv_as_test_user[@]}" test -x "$dir" 2>/dev/null; then
      open_folder "$dir" "$2" "$next" || return 1
    fi
    dir=$dir/$next
  done
  [ -n "${zv_held[$1]:-}" ] || "${zv_as_test_user[@]}" test -x "$1" 2>/dev/null || open_folder "$1" "$2"
}
close_covers() {
  local i
  for ((i = ${#zv_covers[@]} - 1; i >= 0; i--)); do umount -l "${zv_covers[i]}"; done
  zv_covers=()
}
self=$0
homes=("$build/Testing" "$build/test-homes" "$build/bench-homes")
if [ "$(id -u)" = 0 ] && [ "${ZV_TEST_LOCKS:-}" = private ]; then
  locks=$(readlink -f /var/lock)
  if mount -t tmpfs -o mode=1777,size=16m zv-test-locks "$locks"; then
    if zv_drops_to_test_user; then
      checkout=$(cd "$(dirname "$0")/../.." && pwd -P) self=$checkout/tests/env/test-env.sh
      mkdir -p "${homes[@]}"   # before the covers: the real folders, not ones in a cover
      mkdir -m 700 "$locks/.zv-ways" && open_way_to "$checkout" "$locks/.zv-ways" &&
        open_way_to "$build" "$locks/.zv-ways"
      cd -- "$(pwd -P)" 2>/dev/null   # through the covers, where the test user can follow
    fi
  else
    echo "test-env: no private lock folder; stale serial-port locks in /var/lock may refuse ports" >&2
  fi
fi
if zv_drops_to_test_user && zv_test_user_reaches "$self" "$build"; then
  mkdir -p "${homes[@]}" && chown -R "$zv_test_uid:$zv_test_uid" "${homes[@]}" &&
    exec "${zv_as_test_user[@]}" "$self" "$build" "$@"
  echo "test-env: cannot run as uid $zv_test_uid" >&2
  exit 1
fi
((${#zv_covers[@]} == 0)) || close_covers   # staying root: the real folders, as they are
work=$(mktemp -d /tmp/zv-testenv.XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  [ -n "${PULSE_PID:-}" ] && kill "$PULSE_PID" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# Files no test may write, and the caller's own home: their state before and after the command.
guarded=(/etc/passwd /etc/group /etc/hosts "$HOME/.bashrc" "$HOME/.profile")
guard_state() { for f in "${guarded[@]}"; do [ ! -e "$f" ] || { stat -c '%n %Y %s' "$f" && md5sum "$f"; }; done; }
guard_state >"$work/guarded.before"
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
export XDG_CACHE_HOME="$work/home/cache" XDG_STATE_HOME="$work/home/state"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"

# Display
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp +extension GLX >"$work/xvfb.log" 2>&1 &
pids+=($!)
export ZV_XVFB_PID=$!   # benchmarks read the X server's CPU time
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
exec 3>&-
if [ ! -s "$work/display" ]; then echo "test-env: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; fi
export DISPLAY=":$(head -n1 "$work/display")"

# A second display with a window manager (openbox, EWMH), for the tests that ask for one
# (zv_add_test WM): they move its pointer and its focus, so they run one at a time.
exec 3>"$work/wm-display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp +extension GLX >"$work/xvfb-wm.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/wm-display" ] && break; sleep 0.05; done
exec 3>&-
if [ -s "$work/wm-display" ] && command -v openbox >/dev/null; then
  export ZV_WM_DISPLAY=":$(head -n1 "$work/wm-display")"
  DISPLAY=$ZV_WM_DISPLAY openbox --sm-disable >"$work/openbox.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    DISPLAY=$ZV_WM_DISPLAY xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
fi

# Sound: a null sink as the default output and a 440 Hz source described like the device's input
# (a sine played into a null sink of its own, whose monitor delivers in small blocks as a USB
# input does; module-sine-source delivers in blocks of about 2 s, which stalls GStreamer's pulsesrc)
export XDG_RUNTIME_DIR="$work/run"; mkdir -m 700 -p "$XDG_RUNTIME_DIR"
export PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR/pulse"
export HOME_FOR_PULSE="$work/pulsehome"; mkdir -p "$HOME_FOR_PULSE"
if command -v pulseaudio >/dev/null; then
  HOME="$HOME_FOR_PULSE" pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
    --log-target=file:"$work/pulse.log" \
    --load=module-native-protocol-unix \
    --load="module-null-sink sink_name=zv_test_sink sink_properties=device.description=ZvTestSpeakers" \
    --load="module-null-sink sink_name=zv_test_feed sink_properties=device.description=ZvTestFeed" \
    --load="module-sine sink=zv_test_feed frequency=440" \
    --load="module-remap-source source_name=zv_test_uac master=zv_test_feed.monitor source_properties=device.description=ZV_USB3_Audio" \
    --load="module-always-sink" &
  PULSE_PID=$!
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
  pactl set-default-sink zv_test_sink >/dev/null 2>&1 || true
  # Under root PulseAudio runs at nice -11 with its sinks' threads real-time (round robin, 5); as the
  # test user it drops its capabilities before it can, so the environment sets that for it.
  if [ "$(id -u)" != 0 ]; then
    for task in /proc/"$PULSE_PID"/task/*; do
      renice -n -11 -p "${task##*/}" >/dev/null 2>&1
      [ "$(cat "$task/comm" 2>/dev/null)" = pulseaudio ] || chrt -r -p 5 "${task##*/}" 2>/dev/null
    done
  fi
  # A null sink with no low-latency reader renders in blocks of up to 2 s, so the first reader
  # of the device's input would wait that long for its first sound; a USB input delivers at once.
  parec --latency-msec=10 -d zv_test_uac --raw >/dev/null 2>&1 &
  pids+=($!)
fi

# Camera fixture and multimedia backend
export GST_PLUGIN_PATH="$build/gst-plugins${GST_PLUGIN_PATH:+:$GST_PLUGIN_PATH}"
export QT_MEDIA_BACKEND=gstreamer
export ZV_TEST_ENV=1

"$@"
rc=$?
if ! guard_state | cmp -s - "$work/guarded.before"; then
  echo "test-env: files outside the tests' folders changed during the run:" >&2
  guard_state | diff "$work/guarded.before" - >&2
  rc=1
fi
exit $rc
