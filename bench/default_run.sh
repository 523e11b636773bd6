#!/usr/bin/env bash
# Speed and peak memory of the default run (balanced insertion, balanced NNI,
# balanced branch lengths) against QuickTree's NJ and Clearcut's relaxed NJ,
# side by side on the same distance matrices, in the same run.
#   bench/default_run.sh [SIZES... | FILES...]    default sizes: 1000 2000 4000 8000
#   DENDRIX=build/other/dendrix bench/default_run.sh 4000   (times that binary, no rebuild)
# A size makes (once, cached in bench/work/default) a PHYLIP matrix of uniform
# random distances; a file name is used as it stands. MATRIX=tree makes
# tree-like matrices instead (path lengths of a random tree with 10% noise),
# MATRIX=equal matrices of equal distances (compare with the uniform ones).
# A second table times dendrix at each count of THREADS (default 1 2 4 8;
# THREADS=1 skips it) with the speed-up over one thread, and checks that the
# tree and information files are those of one thread.
# BASE=path also times that binary (an earlier build) on each matrix in the
# same run, beside this one, with the speed-up and whether its tree file is
# the same (it must be: a faster build changes no output byte); with
# THREADS, both are timed at each count. The machine's load (uptime) is
# printed before and after.
# Times are wall-clock seconds from /usr/bin/time, memory its "Maximum
# resident set size". The machine should be otherwise idle.
set -eu
source "$(dirname "$0")/lib.sh"
bin="${DENDRIX:-$root/build/release/dendrix}"  # DENDRIX=path times another build
work="$root/bench/work/default"
kind="${MATRIX:-uniform}"
mkdir -p "$work"
if [ -z "${DENDRIX:-}" ]; then
  build_release 2>/dev/null || echo "note: the release build failed; timing the binary already there"
fi
[ -x "$bin" ] || { echo "no release binary at $bin"; exit 1; }
generator=$(matrix_generator)
require_peer /usr/bin/time time

# Runs a command under /usr/bin/time; prints "seconds peak-MiB" or "failed".
measure() {
  local figures
  if figures=$(time_and_peak "$@"); then
    awk -v f="$figures" 'BEGIN { split(f, x, " "); printf "%9.2f %9.0f", x[1], x[2] / 1024 }'
  else
    printf "%9s %9s" failed -
  fi
}

threads=(${THREADS:-1 2 4 8})
inputs=("$@")
[ ${#inputs[@]} -gt 0 ] || inputs=(1000 2000 4000 8000)
basebin="${BASE:-}"
echo "load: $(uptime)"
declare -A one_thread one_base
printf '%-28s %6s | %9s %9s | %9s %9s | %9s %9s | %7s %7s\n' matrix taxa \
  dendrix MiB quicktree MiB clearcut MiB qt/dx cc/dx
for input in "${inputs[@]}"; do
  if [[ "$input" =~ ^[0-9]+$ ]]; then
    file="$work/${kind}_${input}.phy"
    [ -s "$file" ] || "$generator" "$input" 20261222 "$kind" > "$file"
  else
    file="$input"
  fi
  taxa=$(head -n 1 "$file" | tr -d ' \r')
  rm -f "$work"/out_*
  dx=$(measure "$bin" -i "$file" -o "$work/out_dendrix_tree.txt" -I "$work/out_dendrix_stat.txt")
  one_thread["$file"]="$dx"
  if command -v quicktree >/dev/null; then
    qt=$(measure quicktree -in m -out t "$file")
  else
    qt=$(printf "%9s %9s" missing -)
  fi
  if command -v clearcut >/dev/null; then
    cc=$(measure clearcut --distance --in="$file" --out="$work/out_clearcut.tre")
  else
    cc=$(printf "%9s %9s" missing -)
  fi
  # Time of a peer divided by dendrix's time (above 1: dendrix is faster).
  ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { split(a, x, " "); split(b, y, " ");
      if (x[1] + 0 > 0 && y[1] + 0 > 0) printf "%7.1f", x[1] / y[1]; else printf "%7s", "-" }'
  }
  printf '%-28s %6s | %s | %s | %s | %s %s\n' "$(basename "$file")" "$taxa" "$dx" "$qt" "$cc" \
    "$(ratio "$qt" "$dx")" "$(ratio "$cc" "$dx")"
  if [ -n "$basebin" ]; then
    bx=$(measure "$basebin" -i "$file" -o "$work/out_base_tree.txt" -I "$work/out_base_stat.txt")
    one_base["$file"]="$bx"
    same=NO
    cmp -s "$work/out_dendrix_tree.txt" "$work/out_base_tree.txt" && same=yes
    printf '%-28s %6s | %s   BASE %s, base/dx %s, same tree %s\n' "" "" "$dx" "$bx" \
      "$(ratio "$bx" "$dx")" "$same"
  fi
done
echo "load: $(uptime)"

[ ${#threads[@]} -gt 1 ] || exit 0
echo
printf '%-28s %7s %9s %9s %8s %10s' matrix threads dendrix MiB speed-up "same files"
[ -n "$basebin" ] && printf ' | %9s %9s %8s' BASE MiB speed-up
echo
for input in "${inputs[@]}"; do
  if [[ "$input" =~ ^[0-9]+$ ]]; then file="$work/${kind}_${input}.phy"; else file="$input"; fi
  base="${one_thread[$file]}"
  rm -f "$work"/thr_*
  "$bin" -i "$file" -o "$work/thr_1_tree.txt" -I "$work/thr_1_stat.txt" >/dev/null 2>&1
  for count in "${threads[@]}"; do
    if [ "$count" = 1 ]; then
      figures="$base"
      same=-
    else
      figures=$(measure "$bin" -i "$file" -o "$work/thr_n_tree.txt" -I "$work/thr_n_stat.txt" \
        "--threads=$count")
      # The information file records the thread count and the command line.
      if cmp -s "$work/thr_1_tree.txt" "$work/thr_n_tree.txt" &&
         cmp -s <(grep -v -e 'Number of threads' -e 'Command line' "$work/thr_1_stat.txt") \
                <(grep -v -e 'Number of threads' -e 'Command line' "$work/thr_n_stat.txt"); then
        same=yes
      else
        same=NO
      fi
    fi
    speed=$(awk -v a="$base" -v b="$figures" 'BEGIN { split(a, x, " "); split(b, y, " ");
      if (x[1] + 0 > 0 && y[1] + 0 > 0) printf "%8.2f", x[1] / y[1]; else printf "%8s", "-" }')
    printf '%-28s %7s %s %s %10s' "$(basename "$file")" "$count" "$figures" "$speed" "$same"
    if [ -n "$basebin" ]; then
      if [ "$count" = 1 ]; then
        bfig="${one_base[$file]}"
      else
        bfig=$(measure "$basebin" -i "$file" -o "$work/thr_b_tree.txt" -I "$work/thr_b_stat.txt" \
          "--threads=$count")
      fi
      bspeed=$(awk -v a="${one_base[$file]}" -v b="$bfig" 'BEGIN { split(a, x, " "); split(b, y, " ");
        if (x[1] + 0 > 0 && y[1] + 0 > 0) printf "%8.2f", x[1] / y[1]; else printf "%8s", "-" }')
      printf ' | %s %s' "$bfig" "$bspeed"
    fi
    echo
  done
done
echo "load: $(uptime)"
