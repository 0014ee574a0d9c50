#!/usr/bin/env bash
# Gives a test an empty home of its own, then runs it.
home=$1; shift
rm -rf "$home" && mkdir -p "$home/data" "$home/config" "$home/cache"
exec "$@"
