#!/usr/bin/env bash
# SPR and TBR refinement: the release binary's default run (balanced
# insertion + balanced NNI) against the same run with -s, -t and -s -t, on
# random matrices of tree-like structure (path lengths of a random tree with
# +-10% noise) and, for the smaller sizes, on uniform random matrices (far
# from any tree, so many moves). For each run: wall-clock seconds, peak
# resident memory, the number of moves, and the final tree length (the sum of
# the branch lengths of the output tree); "gain" is how much shorter the tree
# is than the default run's. QuickTree's NJ on the same matrix is timed in the
# same run as a reference point.
#   bench/spr_tbr_bench.sh [SIZES...]      default sizes: 100 200 500 1000
# DENDRIX_BIN overrides the binary (default: build/release/dendrix);
# THREADS=N runs dendrix with --threads=N (default 1). BASE=path times that
# binary too (an earlier build) on every run, beside this one, with the
# speed-up and whether its tree file is the same (it must be). The
# machine's load (uptime) is printed before and after.
set -eu
source "$(dirname "$0")/lib.sh"
bin="${DENDRIX_BIN:-$root/build/release/dendrix}"
work="$root/bench/work/spr_tbr"
sizes=("${@:-100 200 500 1000}")
need_release "$bin"
require_peer /usr/bin/time time
mkdir -p "$work"
gen=$(matrix_generator)

# Runs a command under /usr/bin/time; prints "seconds peak-MB".
measure() {
  local figures
  figures=$(time_and_peak "$@") || { echo "failed: $*" >&2; tail -3 "$work/stderr.log" >&2; }
  awk -v f="$figures" 'BEGIN { split(f, x, " "); printf "%.2f %.0f", x[1], x[2] / 1024 }'
}

# Sum of the branch lengths of the first tree of a Newick file.
tree_length() {
  python3 -c '
import re, sys
text = open(sys.argv[1]).read().split(";")[0]
print("%.6f" % sum(float(x) for x in re.findall(r":(-?[0-9.eE+-]+)", text)))' "$1"
}

# "nni spr tbr" counts from the information file.
moves() {
  sed -n 's/.*Performed \([0-9]*\) NNI(s), \([0-9]*\) SPR(s) and \([0-9]*\) TBR(s).*/\1 \2 \3/p' "$1" | head -1
}

basebin="${BASE:-}"
echo "load: $(uptime)"
printf '%-8s %5s %-8s %9s %8s %16s %12s %10s' matrix taxa run seconds peak-MB "moves nni/spr/tbr" length gain
[ -n "$basebin" ] && printf ' | %9s %8s %5s' BASE base/dx same
echo
for n in ${sizes[@]}; do
  kinds="tree"
  [ "$n" -le 200 ] && kinds="tree uniform"
  for kind in $kinds; do
    m="$work/${kind}_${n}.phy"
    [ -f "$m" ] || "$gen" "$n" "$n" "$kind" > "$m"
    base=""
    for flags in "" "-s" "-t" "-s -t"; do
      name="${kind}_${n}_$(echo "default $flags" | tr -d ' -')"
      out="$work/$name.nwk"
      info="$work/$name.stat"
      rm -f "$out" "$info"
      # shellcheck disable=SC2086
      read -r secs mb <<< "$(measure "$bin" -i "$m" $flags -o "$out" -I "$info" "--threads=${THREADS:-1}")"
      len="$(tree_length "$out")"
      [ -z "$base" ] && base="$len"
      gain="$(python3 -c "print('%.6f' % ($base - $len))")"
      printf '%-8s %5s %-8s %9s %8s %16s %12s %10s' "$kind" "$n" "${flags:-default}" "$secs" "$mb" \
        "$(moves "$info" | tr ' ' '/')" "$len" "$gain"
      if [ -n "$basebin" ]; then
        rm -f "$work/base.nwk" "$work/base.stat"
        # shellcheck disable=SC2086
        read -r bsecs _ <<< "$(measure "$basebin" -i "$m" $flags -o "$work/base.nwk" \
          -I "$work/base.stat" "--threads=${THREADS:-1}")"
        same=NO
        cmp -s "$out" "$work/base.nwk" && same=yes
        printf ' | %9s %8s %5s' "$bsecs" "$(python3 -c "print('%.2f' % ($bsecs / max($secs, 1e-9)))")" \
          "$same"
      fi
      echo
    done
    if command -v quicktree >/dev/null; then
      read -r secs mb <<< "$(measure quicktree -in m -out t "$m")"
      printf '%-8s %5s %-8s %9s %8s\n' "$kind" "$n" quicktree "$secs" "$mb"
    fi
  done
done
echo "load: $(uptime)"
