#!/usr/bin/env bash
# Maximum-likelihood protein distances: dendrix (LG with gamma shape 1, the
# whole run: distances, tree, NNI) against PHYLIP protdist (JTT, no rate
# variation, distances only), on alignments of 300 sites simulated by
# INDELible under LG+gamma along random Yule trees (mean branch length 0.1).
# Prints wall-clock seconds and microseconds per pair of sequences.
#   bench/protein_bench.sh [SIZES...]     default sizes: 100 300 1000
set -eu
source "$(dirname "$0")/lib.sh"
bin="$root/build/release/dendrix"
work="$root/bench/work/protein"
protdist=$(command -v protdist || echo /usr/lib/phylip/bin/protdist)
sizes=("${@:-100 300 1000}")
sites=300
need_release "$bin"
require_peer indelible
require_peer "$protdist" phylip
mkdir -p "$work"

printf '%-6s %6s %12s %12s %14s %14s\n' taxa sites dendrix_s protdist_s dendrix_us/pr protdist_us/pr
for n in ${sizes[@]}; do
  dir="$work/n${n}"
  mkdir -p "$dir"
  cd "$dir"
  random_tree "$n" 1 0.1 > true.nwk
  simulate_alignment AMINOACID "$sites" $((n + 17)) "[submodel] LG" "[rates] 0 1.0 0"
  ten_column_names sim_TRUE.phy > align.phy
  rm -f align.phy_dendrix_* infile outfile
  t_dendrix=$(seconds "$bin" -i align.phy --protein=L --gamma=1)
  cp align.phy infile
  t_protdist=$(seconds sh -c "printf 'Y\n' | '$protdist'")
  pairs=$((n * (n - 1) / 2))
  printf '%-6s %6s %12.2f %12.2f %14.1f %14.1f\n' "$n" "$sites" "$t_dendrix" "$t_protdist" \
    "$(echo "$t_dendrix * 1000000 / $pairs" | bc -l)" "$(echo "$t_protdist * 1000000 / $pairs" | bc -l)"
done
