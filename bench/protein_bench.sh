#!/usr/bin/env bash
# Maximum-likelihood protein distances: dendrix (LG with gamma shape 1, the
# whole run: distances, tree, NNI) against PHYLIP protdist (JTT, no rate
# variation, distances only), on alignments of 300 sites simulated by
# INDELible under LG+gamma along random Yule trees (mean branch length 0.1).
# Prints wall-clock seconds and microseconds per pair of sequences.
#   bench/protein_bench.sh [SIZES...]     default sizes: 100 300 1000
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$root/build/release/dendrix"
tools="$root/bench/tools"
work="$root/bench/work/protein"
protdist=$(command -v protdist || echo /usr/lib/phylip/bin/protdist)
sizes=("${@:-100 300 1000}")
sites=300
[ -x "$bin" ] || make -C "$root" release >/dev/null
command -v indelible >/dev/null || { echo "missing peer: indelible (apt-get install indelible)"; exit 1; }
[ -x "$protdist" ] || { echo "missing peer: protdist (apt-get install phylip)"; exit 1; }
mkdir -p "$work"

seconds() {  # wall-clock seconds of a command, its output discarded
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

printf '%-6s %6s %12s %12s %14s %14s\n' taxa sites dendrix_s protdist_s dendrix_us/pr protdist_us/pr
for n in ${sizes[@]}; do
  dir="$work/n${n}"
  mkdir -p "$dir"
  cd "$dir"
  python3 "$tools/random_tree.py" "$n" 1 0.1 > true.nwk
  cat > control.txt <<CONTROL
[TYPE] AMINOACID 1
[SETTINGS]
  [output] PHYLIP
  [randomseed] $((n + 17))
[MODEL] lg
  [submodel] LG
  [rates] 0 1.0 0
[TREE] t $(cat true.nwk)
[PARTITIONS] p [t lg $sites]
[EVOLVE] p 1 sim
CONTROL
  indelible > indelible.log 2>&1
  # protdist wants names of exactly 10 columns; dendrix reads either form.
  awk 'NR == 1 { print; next } NF == 2 { printf "%-10s%s\n", $1, $2 }' sim_TRUE.phy > align.phy
  rm -f align.phy_dendrix_* infile outfile
  t_dendrix=$(seconds "$bin" -i align.phy --protein=L --gamma=1)
  cp align.phy infile
  t_protdist=$(seconds sh -c "printf 'Y\n' | '$protdist'")
  pairs=$((n * (n - 1) / 2))
  printf '%-6s %6s %12.2f %12.2f %14.1f %14.1f\n' "$n" "$sites" "$t_dendrix" "$t_protdist" \
    "$(echo "$t_dendrix * 1000000 / $pairs" | bc -l)" "$(echo "$t_protdist * 1000000 / $pairs" | bc -l)"
done
