#!/usr/bin/env bash
# Bootstrap support of dendrix beside PHYLIP's seqboot + dnadist (F84) +
# neighbor + consense, 100 replicates of the primate mtDNA alignment in
# examples/. The random draws differ, so compare the well-supported branches:
# a split at 95 or more in one tree should be at 85 or more in the other.
set -eu
source "$(dirname "$0")/lib.sh"
bin="${DENDRIX:-$root/build/release/dendrix}"
phylip=/usr/lib/phylip/bin
require_peer "$phylip/seqboot" phylip
need_release "$bin"
work="$root/bench/work/support"
rm -rf "$work" && mkdir -p "$work" && cd "$work"
cp "$root/examples/primates_9_mtdna.phy" aln.phy
# PHYLIP wants names in exactly ten columns.
awk 'NR == 1 { print; next } NF == 2 { printf "%-10.10s%s\n", $1, $2 }' aln.phy > infile
printf 'I\nR\n100\nY\n7\n' | "$phylip/seqboot" > /dev/null && mv outfile infile
printf 'I\nM\nD\n100\nY\n' | "$phylip/dnadist" > /dev/null && mv outfile infile
printf 'M\n100\n7\nY\n' | "$phylip/neighbor" > /dev/null && mv outtree intree && rm -f outfile
printf 'Y\n' | "$phylip/consense" > /dev/null
echo "PHYLIP consense:     $(tr -d '\n' < outtree)"
for args in "-m N -n N -w N" ""; do
  "$bin" -i aln.phy --format=S --dna=F84 --bootstrap=100 --seed=1 $args > /dev/null
  echo "dendrix ${args:-default}: $(cat aln.phy_dendrix_tree.txt)"
done
