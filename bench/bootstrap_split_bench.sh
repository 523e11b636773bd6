#!/usr/bin/env bash
# A bootstrap split across jobs: R replicates of an N-taxon alignment as one
# run, against J ranges (--replicates) run side by side and their merge
# (--support_from), as the workflow of workflows/bootstrap runs them. Prints
# wall-clock and CPU seconds (user + system, all processes) of each part,
# whether the split gives the single run's files byte for byte, and the cost
# of passing over the earlier replicates' draws for the last range: in the
# generator alone (bench/tools/skip_timer: genrandSkip against drawing the
# same words) and in a whole run (replicate R alone against replicate 1
# alone, the fastest of three each). The alignment is simulated by INDELible
# under HKY along a random Yule tree (mean branch length 0.05). No peer: no
# other program merges a split bootstrap.
#   bench/bootstrap_split_bench.sh [TAXA [SITES [REPLICATES [JOBS]]]]   default 500 1000 1000 10
# DENDRIX_BIN overrides the binary (default: build/release/dendrix).
set -eu
source "$(dirname "$0")/lib.sh"
bin="${DENDRIX_BIN:-$root/build/release/dendrix}"
n="${1:-500}"
sites="${2:-1000}"
reps="${3:-1000}"
jobs="${4:-10}"
work="$root/bench/work/bootstrap_split/n${n}_s${sites}"
need_release "$bin"
need_release "$root/build/release/src/libdendrix_bootstrap.a"
require_peer indelible
mkdir -p "$work"
cd "$work"

if [ ! -s align.phy ]; then
  random_tree "$n" 5 0.05 > true.nwk
  simulate_alignment NUCLEOTIDE "$sites" $((n + 31)) "[submodel] HKY 2.0"
  ten_column_names sim_TRUE.phy > align.phy
fi
run=("$bin" -i align.phy --dna=F84 --bootstrap="$reps")

# "wall cpu" of one command under /usr/bin/time, its output discarded.
timed() {  # LOG COMMAND...
  local log=$1
  shift
  /usr/bin/time -f "%e %U %S" -o "$log" "$@" >/dev/null 2>&1
  awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }' "$log"
}
row() { printf '%-34s %10s %10s\n' "$1" "$2" "$3"; }

echo "taxa $n, sites $sites, replicates $reps, jobs $jobs; load: $(cut -d' ' -f1-3 /proc/loadavg)"
row part wall_s cpu_s
read -r wall cpu <<< "$(timed single.time "${run[@]}" --seed=7 -o single_tree.txt -I single_info.txt \
  --output_boot=single_boot.txt)"
row "one run" "$wall" "$cpu"

rm -rf ranges && mkdir ranges
files=""
start=$(date +%s.%N)
for ((k = 0; k < jobs; ++k)); do
  r="$((k * reps / jobs + 1))-$(((k + 1) * reps / jobs))"
  files+="${files:+,}ranges/$r.txt"
  timed "ranges/$r.time" "${run[@]}" --seed=7 --replicates="$r" -I "ranges/$r.info" \
    --output_boot="ranges/$r.txt" >/dev/null &
done
wait
end=$(date +%s.%N)
ranges_wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
ranges_cpu=$(cat ranges/*.time | awk '{ s += $2 + $3 } END { printf "%.2f", s }')
slowest=$(cat ranges/*.time | awk '$1 > m { m = $1 } END { printf "%.2f", m }')
row "$jobs ranges side by side" "$ranges_wall" "$ranges_cpu"
row "  slowest range alone" "$slowest" ""
read -r mwall mcpu <<< "$(timed merge.time "${run[@]}" --support_from="$files" -o merged_tree.txt \
  -I merged_info.txt --output_boot=merged_boot.txt)"
row "merge" "$mwall" "$mcpu"
row "ranges + merge" "$(awk -v a="$ranges_wall" -v b="$mwall" 'BEGIN { printf "%.2f", a + b }')" \
  "$(awk -v a="$ranges_cpu" -v b="$mcpu" 'BEGIN { printf "%.2f", a + b }')"

# shellcheck disable=SC2046  # the replicate files in range order
if cmp -s single_tree.txt merged_tree.txt && cmp -s single_boot.txt merged_boot.txt &&
   cat $(echo "$files" | tr ',' ' ') | cmp -s - single_boot.txt; then
  echo "files: the split gives the single run's tree and replicate files byte for byte"
else
  echo "files: DIFFERENT from the single run's"
fi

timer="$(tool_dir)/skip_timer"
skipped=$(((jobs - 1) * reps / jobs))
read -r words skip draw same <<< "$("$timer" "$sites" "$skipped")"
printf 'skip for the last range: %d replicates, %d words: genrandSkip %.6f s, drawing them %.6f s (%s)\n' \
  "$skipped" "$words" "$skip" "$draw" "$same"
fastest() {  # RANGE: fastest wall seconds of three runs of that range alone
  local best="" t
  for _ in 1 2 3; do
    t=$(seconds "${run[@]}" --seed=7 --replicates="$1" -I one.info --output_boot=one.txt)
    best=$(echo "$t $best" | awk '{ m = $1; for (i = 2; i <= NF; ++i) if ($i < m) m = $i; print m }')
  done
  echo "$best"
}
first=$(fastest 1-1)
last=$(fastest "$reps-$reps")
printf 'whole run of one replicate: replicate 1 %.3f s, replicate %d %.3f s (skips %d replicates)\n' \
  "$first" "$reps" "$last" $((reps - 1))
