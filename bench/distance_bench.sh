#!/usr/bin/env bash
# Nucleotide distance matrices, side by side: Dendrix (F84 and LogDet, the
# distance computation alone, timed by bench/tools/distance_timer), PHYLIP
# dnadist (F84) and FastTree (-nt -makematrix), on alignments simulated by
# INDELible (HKY, kappa 2, along random Yule trees, mean branch length 0.05).
#   bench/distance_bench.sh [TAXA:SITES ...]   default: 500:1000 500:5000 2000:1000 2000:5000
# DENDRIX_LIB names another build of libdendrix_core.a. Wall-clock seconds; a peer that runs past DNADIST_TIMEOUT seconds (default
# 3600) is reported as ">limit".
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
tools="$root/bench/tools"
work="$root/bench/work/distance"
lib="${DENDRIX_LIB:-$root/build/release/src/libdendrix_core.a}"
timer="$work/distance_timer"
limit="${DNADIST_TIMEOUT:-3600}"
cases=("${@:-500:1000 500:5000 2000:1000 2000:5000}")
dnadist=/usr/lib/phylip/bin/dnadist
for tool in indelible fasttree "$dnadist"; do
  command -v "$tool" >/dev/null || { echo "missing peer: $tool"; exit 1; }
done
[ -f "$lib" ] || make -C "$root" release >/dev/null
mkdir -p "$work"
g++ -std=c++20 -O2 -I"$root/src" "$tools/distance_timer.cpp" "$lib" -lz -o "$timer"

seconds() {  # seconds COMMAND...: wall time of the command, or ">limit"
  local start end
  start=$(date +%s.%N)
  if timeout "$limit" "$@" > /dev/null 2>&1; then
    end=$(date +%s.%N)
    printf '%.2f' "$(echo "$end - $start" | bc)"
  else
    printf '>%s' "$limit"
  fi
}

printf '%-6s %-6s %14s %14s %14s %14s %10s\n' taxa sites dendrix-F84 dendrix-LogDet dnadist-F84 fasttree-nt F84-ratio
for c in ${cases[@]}; do
  n=${c%%:*}
  sites=${c##*:}
  dir="$work/n${n}_s${sites}"
  mkdir -p "$dir"
  cd "$dir"
  if [ ! -f aln.phy ]; then
    python3 "$tools/random_tree.py" "$n" 1 0.05 > true.nwk
    cat > control.txt <<CONTROL
[TYPE] NUCLEOTIDE 1
[SETTINGS]
  [output] PHYLIP
  [randomseed] $((n + sites))
[MODEL] hky
  [submodel] HKY 2.0
  [statefreq] 0.3 0.2 0.2 0.3
[TREE] t $(cat true.nwk)
[PARTITIONS] p [t hky $sites]
[EVOLVE] p 1 sim
CONTROL
    indelible > indelible.log 2>&1
    # Ten-character name fields and a space: dnadist reads the first ten
    # characters as the name, Dendrix and FastTree the first token.
    awk 'NR == 1 { print; next } NF == 2 { printf "%-10s %s\n", $1, $2 }' sim_TRUE.phy > aln.phy
  fi
  # FastTree refuses PHYLIP lines of several thousand characters: FASTA for it.
  awk 'NR > 1 && NF == 2 { printf ">%s\n%s\n", $1, $2 }' aln.phy > aln.fas
  ours=$(seconds "$timer" aln.phy F84)
  logdet=$(seconds "$timer" aln.phy LOGDET)
  rm -f infile outfile
  cp aln.phy infile
  theirs=$(seconds sh -c "printf 'Y\n' | $dnadist")
  tree=$(seconds sh -c "fasttree -nt -makematrix aln.fas > fasttree.mat")
  ratio=$(echo "$theirs $ours" | awk '$1 ~ /^>/ { print "-"; next } { printf "%.1f", $1 / ($2 > 0 ? $2 : 0.01) }')
  printf '%-6s %-6s %14s %14s %14s %14s %10s\n' "$n" "$sites" "$ours" "$logdet" "$theirs" "$tree" "$ratio"
done
