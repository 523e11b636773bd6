#!/usr/bin/env bash
# The short run of every reader fuzz target that belongs to the tests: each
# target reads its seeds and every input found before, then fuzzes for a
# fixed number of executions from a fixed seed (the same run every time).
#   fuzz/smoke.sh BUILD_DIR [RUNS]
set -uo pipefail
build=${1:?build directory}
runs=${2:-20000}
root=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build="$root/$build" ;; esac
# The targets of fuzz/targets.txt.
targets=($(awk '!/^#/ && NF { print $1 }' "$root/fuzz/targets.txt"))
flags=(-timeout=10 -rss_limit_mb=2048 -max_len=4096 -close_fd_mask=1)
status=0
for t in "${targets[@]}"; do
  bin="$build/fuzz/${t}_fuzz"
  inputs=$(find "$root/fuzz/corpus/$t" "$root/tests/data/fuzz/$t" -type f 2>/dev/null)
  work=$(mktemp -d)
  if ! (cd "$work" && "$bin" "${flags[@]}" $inputs >log.txt 2>&1); then
    echo "$t: a known input fails"; tail -30 "$work/log.txt"; status=1
  elif ! (cd "$work" && mkdir corpus && "$bin" "${flags[@]}" -seed=1 -runs="$runs" \
            -artifact_prefix="$work/" corpus "$root/fuzz/corpus/$t" >log.txt 2>&1); then
    echo "$t: fuzzing failed"; tail -30 "$work/log.txt"; status=1
  else
    echo "$t: $(echo $inputs | wc -w) known inputs and $runs fuzzed runs passed"
  fi
  rm -rf "$work"
done
exit $status
