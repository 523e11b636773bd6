#!/usr/bin/env bash
# Runs every benchmark of this folder in turn (each prints its own table).
# Peers come from Debian's packages; a missing peer is reported and skipped.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
for script in "$here"/*_bench.sh "$here"/default_run.sh; do
  [ -f "$script" ] || continue
  echo "=== $(basename "$script")"
  bash "$script" "$@"
  echo
done
