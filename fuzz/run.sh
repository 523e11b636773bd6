#!/usr/bin/env bash
# Runs every reader fuzz target at once for a bounded time.
#   fuzz/run.sh BUILD_DIR SECONDS
# Each target grows its own working corpus in BUILD_DIR/fuzz-work/<target>,
# started from the seeds (fuzz/corpus) and the inputs found before
# (tests/data/fuzz), with the target's dictionary of tokens
# (fuzz/<target>.dict). Crashes, leaks, timeouts and out-of-memory inputs
# are written to BUILD_DIR/fuzz-work/<target>/artifacts; the status is
# non-zero when any target found one.
set -uo pipefail
build=${1:?build directory}
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
case $build in /*) ;; *) build="$root/$build" ;; esac
# The targets of fuzz/targets.txt.
targets=($(awk '!/^#/ && NF { print $1 }' "$root/fuzz/targets.txt"))
# FUZZ_TARGETS="nexus stockholm" runs only those.
[ -n "${FUZZ_TARGETS:-}" ] && read -r -a targets <<< "$FUZZ_TARGETS"
flags=(-timeout=10 -rss_limit_mb=2048 -max_len=8192 -close_fd_mask=1
       -print_final_stats=1)
pids=()
for t in "${targets[@]}"; do
  work="$build/fuzz-work/$t"
  mkdir -p "$work/corpus" "$work/artifacts"
  dict=()
  [ -f "$root/fuzz/$t.dict" ] && dict=(-dict="$root/fuzz/$t.dict")
  # libFuzzer stops at a corpus folder that does not exist: not every
  # target has inputs found before.
  found_before=()
  [ -d "$root/tests/data/fuzz/$t" ] && found_before=("$root/tests/data/fuzz/$t")
  (cd "$work" && exec "$build/fuzz/${t}_fuzz" "${flags[@]}" "${dict[@]}" -max_total_time="$seconds" \
     -artifact_prefix=artifacts/ corpus "$root/fuzz/corpus/$t" "${found_before[@]}" \
     >log.txt 2>&1) &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  wait "${pids[$i]}" || status=1
  log="$build/fuzz-work/$t/log.txt"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  time=$(sed -n 's/^stat::.*//; s/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log")
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | sed 's/cov: //')
  found=$(ls "$build/fuzz-work/$t/artifacts" | wc -l)
  printf '%-14s %12s runs %6s s  cov %6s  %s artifact(s)\n' "$t" "${runs:-?}" "${time:-?}" \
    "${cov:-?}" "$found"
  [ "$found" -eq 0 ] || status=1
done
exit $status
