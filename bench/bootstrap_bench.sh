#!/usr/bin/env bash
# Bootstrap replicates: a single run against a run with R replicates (the
# cost of one replicate is their difference divided by R), for dendrix (F84
# distances; balanced insertion + balanced NNI, and NJ without NNI) and, in
# the same run, for PHYLIP (seqboot + dnadist F84 + neighbor + consense) and
# quicktree (Kimura distances, NJ, -boot). The alignment is simulated by
# INDELible under JC along a random Yule tree (mean branch length 0.05).
# Prints wall-clock seconds.
#   bench/bootstrap_bench.sh [TAXA [SITES [REPLICATES]]]   default 200 1000 100
# DENDRIX_BIN overrides the binary (default: build/release/dendrix).
set -eu
source "$(dirname "$0")/lib.sh"
bin="${DENDRIX_BIN:-$root/build/release/dendrix}"
n="${1:-200}"
sites="${2:-1000}"
reps="${3:-100}"
work="$root/bench/work/bootstrap/n${n}_s${sites}"
phylip=/usr/lib/phylip/bin
need_release "$bin"
require_peer indelible
mkdir -p "$work"
cd "$work"

random_tree "$n" 5 0.05 > true.nwk
simulate_alignment NUCLEOTIDE "$sites" $((n + 29)) "[submodel] JC"
ten_column_names sim_TRUE.phy > align.phy
awk 'NR == 1 { print "# STOCKHOLM 1.0"; next } NF == 2 { print } END { print "//" }' sim_TRUE.phy > align.sto

dendrix_pair() {  # method flags...: "single boot" seconds
  rm -f align.phy_dendrix_*
  local one all
  one=$(seconds "$bin" -i align.phy --dna=F "$@")
  rm -f align.phy_dendrix_*
  all=$(seconds "$bin" -i align.phy --dna=F --bootstrap="$reps" --seed=7 "$@")
  echo "$one $all"
}

phylip_single() {
  rm -f infile outfile outtree intree
  cp align.phy infile
  printf 'Y\n' | "$phylip/dnadist" && mv outfile infile && printf 'Y\n' | "$phylip/neighbor"
}

phylip_boot() {
  rm -f infile outfile outtree intree
  cp align.phy infile
  printf 'R\n%s\nY\n7\n' "$reps" | "$phylip/seqboot" && mv outfile infile
  printf 'M\nD\n%s\nY\n' "$reps" | "$phylip/dnadist" && mv outfile infile
  printf 'M\n%s\n7\nY\n' "$reps" | "$phylip/neighbor" && mv outtree intree && rm -f outfile
  printf 'Y\n' | "$phylip/consense"
}

row() {  # name single_seconds boot_seconds
  printf '%-26s %10.2f %10.2f %14.4f %10.2f\n' "$1" "$2" "$3" \
    "$(echo "($3 - $2) / $reps" | bc -l)" "$(echo "($3 - $2) / $reps / $2" | bc -l)"
}

echo "taxa $n, sites $sites, replicates $reps"
printf '%-26s %10s %10s %14s %10s\n' program single_s boot_s per_replicate_s rep/single
read -r one all <<< "$(dendrix_pair)"
row "dendrix BME+bNNI" "$one" "$all"
read -r one all <<< "$(dendrix_pair -m N -n none)"
row "dendrix NJ" "$one" "$all"
if [ -x "$phylip/seqboot" ]; then
  one=$(seconds phylip_single)
  all=$(seconds phylip_boot)
  row "phylip dnadist+neighbor" "$one" "$all"
else
  echo "missing peer: phylip (apt-get install phylip)"
fi
if command -v quicktree >/dev/null; then
  one=$(seconds quicktree -in a -kimura align.sto)
  all=$(seconds quicktree -in a -kimura -boot "$reps" align.sto)
  row "quicktree NJ" "$one" "$all"
else
  echo "missing peer: quicktree (apt-get install quicktree)"
fi
