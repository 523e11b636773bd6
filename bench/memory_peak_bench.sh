#!/usr/bin/env bash
# Peak memory of runs beside the peak the memory check asks room for
# (app/memory_plan.h, through tools/peak_plan): the check must never ask
# less than a run takes, and only its stated margin (16 MiB and 4 KiB a
# taxon) more. Peak memory is /usr/bin/time's maximum resident set size.
#
# Usage: bench/memory_peak_bench.sh [sizes...]   (default: 1000 2000)
# Matrices of the given sizes, then a 1500 x 300 DNA alignment (one run, and
# 8 replicates on 4 threads) and a 400 x 120 protein alignment.
set -euo pipefail

source "$(dirname "$0")/lib.sh"
sizes=${*:-1000 2000}
work="$root/bench/work/memory_peak"
mkdir -p "$work"
need_release "$root/build/release/dendrix"
require_peer /usr/bin/time time
binary="$root/build/release/dendrix"
plan="$(tool_dir)/peak_plan"

# A square matrix of distances between random points (symmetric).
make_matrix() {  # n file
  [ -s "$2" ] || awk -v n="$1" 'BEGIN { srand(5); for (i = 0; i < n; i++) for (k = 0; k < 4; k++) x[i, k] = rand();
    print n; for (i = 0; i < n; i++) { line = "t" i;
      for (j = 0; j < n; j++) { d = 0; for (k = 0; k < 4; k++) { t = x[i, k] - x[j, k]; d += t < 0 ? -t : t }
        line = line sprintf(" %.5f", d) } print line } }' > "$2"
}

# Sequences of one random ancestor, a quarter of the sites changed in each.
make_alignment() {  # n sites alphabet file
  [ -s "$4" ] || awk -v n="$1" -v L="$2" -v a="$3" 'BEGIN { srand(7); for (s = 1; s <= L; s++) base[s] = substr(a, int(rand() * length(a)) + 1, 1);
    print n, L; for (i = 0; i < n; i++) { for (s = 1; s <= L; s++) q[s] = base[s];
      for (k = 0; k < L / 4; k++) q[int(rand() * L) + 1] = substr(a, int(rand() * length(a)) + 1, 1);
      line = "s" i " "; for (s = 1; s <= L; s++) line = line q[s]; print line } }' > "$4"
}

row() {  # label n input options...
  local label=$1 n=$2 input=$3 figures peak
  shift 3
  figures=$(time_and_peak "$binary" -i "$input" -o /dev/null -I /dev/null "$@") || { echo "failed: $label" >&2; return; }
  peak=$("$plan" "$n" -i "$input" "$@")
  awk -v l="$label" -v n="$n" -v f="$figures" -v p="$peak" 'BEGIN { split(f, x, " ");
    printf "%-34s %6d %9.1f %9.1f %8.1f\n", l, n, x[2] / 1024, p / 1048576, p / 1048576 - x[2] / 1024 }'
}

printf "%-34s %6s %9s %9s %8s\n" run n "peak MB" "check MB" "margin"
for n in $sizes; do
  make_matrix "$n" "$work/matrix_$n.phy"
  m="$work/matrix_$n.phy"
  row "balanced + balanced NNI" "$n" "$m"
  row "balanced, no NNI" "$n" "$m" -n n -w b
  row "OLS + OLS NNI" "$n" "$m" -m O -n O
  row "NJ, no NNI" "$n" "$m" -m N -n n -w n
  row "BIONJ, no NNI" "$n" "$m" -m I -n n -w n
  row "NJ + balanced NNI" "$n" "$m" -m N
done
make_matrix 300 "$work/matrix_300.phy"
row "balanced + TBR" 300 "$work/matrix_300.phy" -t
make_alignment 1500 300 ACGT "$work/dna_1500_300.phy"
row "DNA JC69" 1500 "$work/dna_1500_300.phy" --dna=J
row "DNA JC69, 8 replicates, 4 threads" 1500 "$work/dna_1500_300.phy" --dna=J --bootstrap=8 --threads=4 --seed=1
make_alignment 400 120 ACDEFGHIKLMNPQRSTVWY "$work/protein_400_120.phy"
row "protein LG, NJ, no NNI" 400 "$work/protein_400_120.phy" --protein=L -m N -n n -w n
