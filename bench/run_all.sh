#!/usr/bin/env bash
# Runs every benchmark of this folder in turn (each prints its own table) at
# its default sizes. Peers come from Debian's packages; a missing peer is
# reported and skipped.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
# The scripts' arguments mean different things (sizes, TAXA:SITES, a binary,
# parts): give them to one script at a time.
[ $# -eq 0 ] || { echo "usage: bench/run_all.sh (no arguments; see bench/README.md)" >&2; exit 2; }
# dna_threads_bench.sh times the alignment that threads_bench.sh simulates,
# so it comes last.
scripts=()
for script in "$here"/*_bench.sh; do
  [ "$(basename "$script")" = dna_threads_bench.sh ] || scripts+=("$script")
done
scripts+=("$here/default_run.sh" "$here/dna_threads_bench.sh")
for script in "${scripts[@]}"; do
  [ -f "$script" ] || continue
  echo "=== $(basename "$script")"
  bash "$script"
  echo
done
