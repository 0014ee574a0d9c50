#!/usr/bin/env bash
# Installs what is missing, builds, and launches the console.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
exec "${ZV_BUILD_DIR:-$root/build}/app/zavrion" "$@"
