# Sourced by test-env.sh and fresh-home.sh. Started as root, the tests run as a throwaway
# unprivileged user (uid and gid ZV_TEST_UID, 47000 unless given; ZV_TEST_AS_ROOT=1 keeps root), who
# may write only what is handed to it. It keeps the right to raise scheduling priorities, which
# PulseAudio uses for its real-time threads as it does under root.
zv_test_uid=${ZV_TEST_UID:-47000}
zv_as_test_user=(setpriv --reuid="$zv_test_uid" --regid="$zv_test_uid" --clear-groups --no-new-privs
  --inh-caps +sys_nice --ambient-caps +sys_nice)

# Whether this process, root, is to run what it starts as the test user.
zv_drops_to_test_user() { [ "$(id -u)" = 0 ] && [ "${ZV_TEST_AS_ROOT:-0}" != 1 ]; }

# Whether the test user can run PROGRAM and reach FOLDER; when it cannot, the tests stay root and
# say so (ZV_TEST_AS_ROOT=1 from then on, for the runners they start too).
zv_test_user_reaches() {   # PROGRAM FOLDER
  local program
  program=$(command -v -- "$1") || program=$1
  "${zv_as_test_user[@]}" test -x "$program" -a -x "$2" 2>/dev/null && return 0
  echo "test-env: uid $zv_test_uid cannot run $1 or reach $2 (a folder on the way is closed to others); the tests run as root" >&2
  export ZV_TEST_AS_ROOT=1
  return 1
}
