#!/usr/bin/env bash
# NJ and BIONJ of dendrix side by side with QuickTree's NJ on random distance
# matrices: wall time and peak memory of each run (one core each, one after
# the other), and whether dendrix's NJ tree has QuickTree's topology (needs
# python3).
#
# Usage: bench/nj_bench.sh [dendrix binary] [sizes...]
#   default binary: build/release/dendrix; default sizes: 1000 2000 4000.
# Two kinds of matrices are used: "uniform" (every distance drawn uniformly
# from [0.1, 1)) and "points" (L1 distances between random points in five
# dimensions plus noise, closer to real data).
set -euo pipefail

source "$(dirname "$0")/lib.sh"
binary=${1:-$root/build/release/dendrix}
shift || true
sizes=${*:-1000 2000 4000}
work=$(mktemp -d /tmp/dendrix_nj_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

[ -x "$binary" ] || { echo "no dendrix binary at $binary" >&2; exit 1; }
require_peer quicktree
require_peer /usr/bin/time time

# PHYLIP square matrix, 10-character names, written row by row. A uniform
# distance comes from a hash of its pair, so both triangles agree without
# holding the matrix.
make_matrix() {  # kind n seed file
  awk -v kind="$1" -v n="$2" -v seed="$3" 'BEGIN {
    srand(seed);
    for (i = 0; i < n; i++) for (k = 0; k < 5; k++) x[i, k] = rand();
    for (i = 0; i < n; i++) noise[i] = rand();
    print n;
    for (i = 0; i < n; i++) {
      line = sprintf("t%-9d", i);
      for (j = 0; j < n; j++) {
        if (i == j) { line = line " 0.000000"; continue }
        a = i > j ? i : j; b = i > j ? j : i;
        h = sin(a * 12.9898 + b * 78.233 + seed) * 43758.5453; h -= int(h); if (h < 0) h += 1;
        if (kind == "uniform") d = 0.1 + 0.9 * h;
        else { d = 0; for (k = 0; k < 5; k++) { t = x[a, k] - x[b, k]; d += t < 0 ? -t : t }
               d = 0.3 * d + 0.05 * h }
        line = line sprintf(" %.6f", d) }
      print line } }' > "$4"
}

# Runs a command under /usr/bin/time; prints "seconds peak-MB".
measure() {
  local figures
  figures=$(time_and_peak "$@") || { echo "failed: $*" >&2; cat "$work/stderr.log" >&2; exit 1; }
  awk -v f="$figures" 'BEGIN { split(f, x, " "); printf "%8.2f s %7.1f MB", x[1], x[2] / 1024 }'
}

# Prints "yes" when two Newick trees have the same unrooted topology.
same_topology() {
  if [ "$(python3 "$tools/rf.py" "$1" "$2" 2>/dev/null | cut -d' ' -f1)" = 0 ]; then echo yes; else echo no; fi
}

printf "%-8s %6s  %-26s %-26s %-26s %s\n" matrix n "QuickTree NJ" "dendrix NJ" "dendrix BIONJ" "same NJ topology"
for kind in uniform points; do
  for n in $sizes; do
    file="$work/${kind}_$n.phy"
    make_matrix "$kind" "$n" 42 "$file"
    qt=$(measure quicktree -in m -out t "$file")
    quicktree -in m -out t "$file" > "$work/qt.tre"
    rm -f "$file"_dendrix_*
    nj=$(measure "$binary" -i "$file" -m N -n N -w N)
    cp "$file"_dendrix_tree.txt "$work/nj.tre"
    rm -f "$file"_dendrix_*
    bionj=$(measure "$binary" -i "$file" -m I -n N -w N)
    rm -f "$file"_dendrix_*
    same=$(same_topology "$work/qt.tre" "$work/nj.tre")
    printf "%-8s %6d  %-26s %-26s %-26s %s\n" "$kind" "$n" "$qt" "$nj" "$bionj" "$same"
    rm -f "$file"
  done
done
