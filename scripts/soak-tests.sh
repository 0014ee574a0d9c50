#!/usr/bin/env bash
# Runs the test suite on a loaded machine: N busy processes beside it (stopped when the script ends,
# however it ends), then prints the load and the time of the run.
# Usage: scripts/soak-tests.sh N [TEST.SH ARGS...]   (default: --quick)
#   scripts/soak-tests.sh 15
#   scripts/soak-tests.sh 15 --quick -- -L rules
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if ! [[ ${1:-} =~ ^[0-9]+$ ]]; then
  sed -n '2,6p' "$0" >&2
  exit 2
fi
count=$1
shift
(($#)) || set -- --quick

busy=() suite=
stop() {
  [ -z "$suite" ] || kill -TERM -- "-$suite" 2>/dev/null   # the suite's own process group
  ((${#busy[@]})) && kill "${busy[@]}" 2>/dev/null
  wait 2>/dev/null
  busy=() suite=
}
trap stop EXIT
trap 'exit 130' INT TERM HUP
for ((i = 0; i < count; i++)); do
  setpriv --pdeathsig KILL sh -c 'while :; do :; done' &   # gone with the script, even if it is killed
  busy+=($!)
done

echo "== soak: $count busy processes on $(nproc) cores; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
start=$(date +%s)
setsid bash "$root/scripts/test.sh" "$@" &
suite=$!
wait "$suite"
rc=$?
suite=
echo "== soak: scripts/test.sh $* ended with $rc after $(($(date +%s) - start)) s beside $count busy processes;" \
  "load: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$rc"
