#!/usr/bin/env bash
# Thread scaling at 1, 2, 4 and 8 threads (or the counts given in THREADS):
#  1. protein likelihood distances, LG + gamma (shape 1), 500 taxa x 300
#     sites: the distance step alone (bench/tools/threads_timer: ML_Dist and
#     the estimation of undefined distances) and the whole run;
#  2. 100 bootstrap replicates of a 200 x 1000 DNA alignment (F84, balanced
#     insertion + balanced NNI), the whole run;
#  3. DNA F84 distances on 2000 x 5000, the whole run.
# Alignments are simulated by INDELible along random Yule trees. Every run's
# output files are compared with those of one thread ("same" or "DIFFERENT").
# Prints the machine's core count and load, wall-clock seconds and the
# speed-up over one thread (and, for the distance step, the CPU seconds of
# all threads: when they stay flat while the speed-up falls short of the
# count, the cores were busy with other work). Target on a machine of at least 8 cores: >= 3.5x at 4 threads
# and >= 6x at 8 on the distance step.
#   bench/threads_bench.sh [protein|bootstrap|dna ...]    default: all three
# THREADS="1 2 4 8" overrides the counts; DENDRIX_BIN the binary
# (default: build/release/dendrix).
set -eu
source "$(dirname "$0")/lib.sh"
bin="${DENDRIX_BIN:-$root/build/release/dendrix}"
tools_built="$(DENDRIX_BUILD=$(dirname "$bin") tool_dir)"  # the timer of the binary's build
work="$root/bench/work/threads"
counts=(${THREADS:-1 2 4 8})
parts=("${@:-protein bootstrap dna}")
parts=(${parts[@]})
need_release "$bin"
require_peer indelible
mkdir -p "$work"

echo "cores (nproc): $(nproc)   load average: $(cut -d' ' -f1-3 /proc/loadavg)   threads: ${counts[*]}"

simulate() {  # dir type taxa sites mean_length seed model_line...
  local dir=$1 type=$2 n=$3 sites=$4 mean=$5 seed=$6
  shift 6
  mkdir -p "$dir"
  cd "$dir"
  [ -s align.phy ] && return 0  # simulated once, kept between runs
  random_tree "$n" "$seed" "$mean" > true.nwk
  simulate_alignment "$type" "$sites" "$seed" "$@"
  ten_column_names sim_TRUE.phy > align.phy
}

# Runs dendrix with `args` at every thread count; one row per count with the
# wall time, the speed-up and whether the output files equal one thread's.
scaling() {  # label args...
  local label=$1 base="" t files
  shift
  for t in "${counts[@]}"; do
    rm -rf "out$t"
    mkdir "out$t"
    cp align.phy "out$t/align.phy"
    local s
    s=$(seconds "$bin" -i "out$t/align.phy" --threads="$t" "$@")
    [ -z "$base" ] && base=$s
    files=same
    for f in align.phy_dendrix_tree.txt align.phy_dendrix_stat.txt align.phy_dendrix_boot.txt; do
      [ -f "out${counts[0]}/$f" ] || continue
      cmp -s "out${counts[0]}/$f" "out$t/$f" || files=DIFFERENT
    done
    printf '%-34s %7s %10.2f %8.2fx %s\n' "$label" "$t" "$s" "$(echo "$base / $s" | bc -l)" "$files"
  done
}

header() { printf '%-34s %7s %10s %9s %s\n' "$1" threads seconds speed-up output; }

for part in "${parts[@]}"; do
  case $part in
    protein)
      simulate "$work/protein_500_300" AMINOACID 500 300 0.1 517 "[submodel] LG" "[rates] 0 1.0 0"
      timer="$tools_built/threads_timer"
      header "protein LG+G 500x300, distances"
      "$timer" align.phy LG 1 "${counts[@]}" | while read -r t ml cpu fill same; do
        [ -z "${first:-}" ] && first=$ml
        printf '%-34s %7s %10.2f %8.2fx %s (CPU %.2f s; missing-distance fill %.3f s)\n' "  ML_Dist" \
          "$t" "$ml" "$(echo "$first / $ml" | bc -l)" "$same" "$cpu" "$fill"
      done
      header "protein LG+G 500x300, whole run"
      scaling "  dendrix --protein=L --gamma=1" --protein=L --gamma=1
      ;;
    bootstrap)
      simulate "$work/dna_200_1000" NUCLEOTIDE 200 1000 0.05 229 "[submodel] JC"
      header "DNA 200x1000, 100 replicates"
      scaling "  dendrix --dna=F --bootstrap=100" --dna=F --bootstrap=100 --seed=7
      ;;
    dna)
      simulate "$work/dna_2000_5000" NUCLEOTIDE 2000 5000 0.05 2029 "[submodel] JC"
      header "DNA F84 2000x5000, whole run"
      scaling "  dendrix --dna=F" --dna=F
      ;;
    *) echo "unknown part: $part (protein, bootstrap or dna)"; exit 2 ;;
  esac
done
