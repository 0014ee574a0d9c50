#!/usr/bin/env bash
# Installs what is missing, builds the program (with the fake camera and the simulated device of
# the README's demo) and launches the console. The test command builds the rest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" --program
exec "${ZV_BUILD_DIR:-$root/build}/app/zavrion" "$@"
