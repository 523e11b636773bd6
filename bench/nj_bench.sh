#!/usr/bin/env bash
# NJ, BIONJ and UNJ of dendrix beside QuickTree's NJ and Clearcut's NJ and
# relaxed NJ, on the same matrices in one run.
#
# First table: whole runs (-n none -w none), wall seconds and peak memory,
# dendrix on one core and on THREADS threads; "read" is a run given the NJ
# tree as its topology (-T), which reads the matrix and joins nothing, and
# "joins" a run's seconds less that. "growth" is a time over the time of the
# same row at the size before. The last column tells whether dendrix's NJ
# tree has QuickTree's topology.
# Second table: the joins alone (tools/join_timer: the matrix made in memory,
# no file read), at 1 and THREADS threads, with the search's work per join,
# and "same" when every tree text equals the first one's; up to
# FULL_SCAN_UP_TO taxa also with the scan of every pair (the cubic
# reference).
#
# Usage: bench/nj_bench.sh [SIZES...]        default: 2000 4000 8000 16000
#   DENDRIX=path      the binary to time (default build/release/dendrix)
#   MATRIX=tree       random_matrix's kind: tree (path lengths of a random
#                     tree times noise in [0.9, 1.1]), uniform, equal, ints
#                     (four values by a rule: runs of near ties that the
#                     joins leave to the scan of every pair) or rints
#                     (random integers 1 to 4)
#   THREADS=8         the second thread count
#   PEER_LIMIT=3600   seconds a peer run may take (then ">3600")
#   FULL_SCAN_UP_TO=4000
#   REPEAT=3          dendrix's runs are the fastest of REPEAT (the peers,
#                     slower and single-threaded, run once)
# Every figure comes with the load average at its size (`uptime`): the
# machine is shared, and times above the load's noise are what count.
set -euo pipefail

source "$(dirname "$0")/lib.sh"
binary=${DENDRIX:-$root/build/release/dendrix}
kind=${MATRIX:-tree}
threads=${THREADS:-8}
limit=${PEER_LIMIT:-3600}
full_up_to=${FULL_SCAN_UP_TO:-4000}
repeat=${REPEAT:-3}
sizes=${*:-2000 4000 8000 16000}
work="$root/bench/work/nj"
mkdir -p "$work"

need_release "$binary"
[ -x "$binary" ] || { echo "no dendrix binary at $binary" >&2; exit 1; }
require_peer quicktree
require_peer clearcut
require_peer /usr/bin/time time
generator=$(matrix_generator)
timer="$(tool_dir)/join_timer"

# "seconds MB" of a command under /usr/bin/time, ">LIMIT -" past the limit,
# "failed -" when it fails.
measure() {
  local figures status=0
  figures=$(time_and_peak timeout "$limit" "$@") || status=$?
  if [ "$status" = 124 ]; then
    echo ">$limit -"
  elif [ "$status" != 0 ]; then
    echo "failed -"
  else
    awk -v f="$figures" 'BEGIN { split(f, x, " "); printf "%.2f %.0f", x[1], x[2] / 1024 }'
  fi
}

# The fastest of REPEAT measures ("seconds MB").
measure_best() {
  local best="" figures k
  for ((k = 0; k < repeat; k++)); do
    figures=$(measure "$@")
    if [ -z "$best" ] || awk -v a="${figures% *}" -v b="${best% *}" 'BEGIN { exit !(a + 0 < b + 0) }'; then
      best=$figures
    fi
  done
  echo "$best"
}

# Prints "yes" when two Newick trees have the same unrooted topology.
same_topology() {
  if [ "$(python3 "$tools/rf.py" "$1" "$2" 2>/dev/null | cut -d' ' -f1)" = 0 ]; then echo yes; else echo no; fi
}

declare -A before
row() {  # TAXA NAME THREADS "SECONDS MB" [READ_SECONDS] [NOTE]
  local taxa=$1 name=$2 count=$3 figures=$4 read=${5:-} note=${6:-}
  local seconds=${figures% *} mb=${figures#* } joins=- growth=-
  if [ -n "$read" ] && [[ "$seconds" =~ ^[0-9.]+$ ]]; then
    joins=$(awk -v a="$seconds" -v b="$read" 'BEGIN { printf "%.2f", a - b }')
  fi
  local key="$name/$count"
  if [ -n "${before[$key]:-}" ] && [[ "$seconds" =~ ^[0-9.]+$ ]]; then
    growth=$(awk -v a="$seconds" -v b="${before[$key]}" 'BEGIN { if (b > 0) printf "%.2fx", a / b; else print "-" }')
  fi
  [[ "$seconds" =~ ^[0-9.]+$ ]] && before[$key]=$seconds
  printf "%6s  %-16s %7s  %9s %9s %8s %8s  %s\n" "$taxa" "$name" "$count" "$seconds" "$mb" "$joins" \
    "$growth" "$note"
}

echo "matrices: $kind (random_matrix N 42 $kind); dendrix: $binary"
printf "%6s  %-16s %7s  %9s %9s %8s %8s  %s\n" taxa program threads seconds "peak MB" joins growth note
for n in $sizes; do
  file="$work/${kind}_$n.phy"
  [ -s "$file" ] || "$generator" "$n" 42 "$kind" > "$file"
  echo "# $n taxa, load:$(uptime | sed 's/.*load average://')"
  out="$work/out"
  rm -f "$out"_*
  nj=$(measure_best "$binary" -i "$file" -m N -n N -w N -o "$out"_nj.tre -I /dev/null)
  read_only=$(measure_best "$binary" -i "$file" -T "$out"_nj.tre -n N -w N -o "$out"_read.tre -I /dev/null)
  read_seconds=${read_only% *}
  row "$n" "read" 1 "$read_only"
  row "$n" "dendrix NJ" 1 "$nj" "$read_seconds"
  for method in N I U; do
    case $method in N) name="dendrix NJ" ;; I) name="dendrix BIONJ" ;; U) name="dendrix UNJ" ;; esac
    if [ "$method" != N ]; then
      row "$n" "$name" 1 "$(measure_best "$binary" -i "$file" -m $method -n N -w N -o "$out"_$method.tre -I /dev/null)" "$read_seconds"
    fi
    figures=$(measure_best "$binary" -i "$file" -m $method -n N -w N -o "$out"_${method}_t.tre -I /dev/null --threads="$threads")
    same=""
    if [ -s "$out"_${method}_t.tre ]; then
      if [ "$method" = N ]; then reference="$out"_nj.tre; else reference="$out"_$method.tre; fi
      cmp -s "$reference" "$out"_${method}_t.tre && same="same tree as 1 thread" || same="DIFFERENT TREE"
    fi
    row "$n" "$name" "$threads" "$figures" "$read_seconds" "$same"
  done
  # QuickTree writes its tree on standard output, which measure discards.
  qt=$(measure sh -c 'quicktree -in m -out t "$1" > "$2"' quicktree "$file" "$out"_qt.tre)
  topology=-
  if [[ "${qt% *}" =~ ^[0-9.]+$ ]]; then
    topology="NJ topology as dendrix NJ: $(same_topology "$out"_qt.tre "$out"_nj.tre)"
  fi
  row "$n" "QuickTree NJ" 1 "$qt" "" "$topology"
  row "$n" "Clearcut NJ" 1 "$(measure clearcut --in="$file" --out="$out"_cc_nj.tre --neighbor)"
  row "$n" "Clearcut RNJ" 1 "$(measure clearcut --in="$file" --out="$out"_cc_rnj.tre)"
done

echo
echo "joins alone (tools/join_timer, fastest of $repeat; per join: lists read, criteria computed,"
echo "heads refilled; joins left to the full scan)"
for n in $sizes; do
  echo "# $n taxa, load:$(uptime | sed 's/.*load average://')"
  for method in nj bionj unj; do
    runs="1 $threads"
    [ "$n" -le "$full_up_to" ] && runs="$runs full"
    echo "$method:"
    # shellcheck disable=SC2086
    "$timer" -r "$repeat" "$n" 42 "$kind" "$method" $runs | sed 's/^/  /'
  done
done
