#!/usr/bin/env bash
# Nucleotide distance matrices, side by side: Dendrix (F84 and LogDet, the
# distance computation alone, timed by bench/tools/distance_timer), PHYLIP
# dnadist (F84) and FastTree (-nt -makematrix), on alignments simulated by
# INDELible (HKY, kappa 2, along random Yule trees, mean branch length 0.05).
#   bench/distance_bench.sh [TAXA:SITES ...]   default: 500:1000 500:5000 2000:1000 2000:5000
# DENDRIX_BUILD names another build folder to take the timer from (see tool_dir in lib.sh). Wall-clock seconds;
# a run that fails or runs past DNADIST_TIMEOUT seconds (default 3600) is
# reported as ">limit".
set -eu
source "$(dirname "$0")/lib.sh"
work="$root/bench/work/distance"
limit="${DNADIST_TIMEOUT:-3600}"
cases=("${@:-500:1000 500:5000 2000:1000 2000:5000}")
dnadist=/usr/lib/phylip/bin/dnadist
require_peer indelible
require_peer fasttree
require_peer "$dnadist" phylip
mkdir -p "$work"
timer="$(tool_dir)/distance_timer"

printf '%-6s %-6s %14s %14s %14s %14s %10s\n' taxa sites dendrix-F84 dendrix-LogDet dnadist-F84 fasttree-nt F84-ratio
for c in ${cases[@]}; do
  n=${c%%:*}
  sites=${c##*:}
  dir="$work/n${n}_s${sites}"
  mkdir -p "$dir"
  cd "$dir"
  if [ ! -f aln.phy ]; then
    random_tree "$n" 1 0.05 > true.nwk
    simulate_alignment NUCLEOTIDE "$sites" $((n + sites)) "[submodel] HKY 2.0" "[statefreq] 0.3 0.2 0.2 0.3"
    ten_column_names sim_TRUE.phy > aln.phy
  fi
  # FastTree refuses PHYLIP lines of several thousand characters: FASTA for it.
  awk 'NR > 1 && NF == 2 { printf ">%s\n%s\n", $1, $2 }' aln.phy > aln.fas
  ours=$(seconds_within "$limit" "$timer" aln.phy F84)
  logdet=$(seconds_within "$limit" "$timer" aln.phy LOGDET)
  rm -f infile outfile
  cp aln.phy infile
  theirs=$(seconds_within "$limit" sh -c "printf 'Y\n' | $dnadist")
  tree=$(seconds_within "$limit" sh -c "fasttree -nt -makematrix aln.fas > fasttree.mat")
  ratio=$(echo "$theirs $ours" | awk '$1 ~ /^>/ { print "-"; next } { printf "%.1f", $1 / ($2 > 0 ? $2 : 0.01) }')
  printf '%-6s %-6s %14s %14s %14s %14s %10s\n' "$n" "$sites" "$ours" "$logdet" "$theirs" "$tree" "$ratio"
done
