#!/usr/bin/env bash
# Speed and peak memory of the default run (balanced insertion, balanced NNI,
# balanced branch lengths) against QuickTree's NJ and Clearcut's relaxed NJ,
# side by side on the same distance matrices, in the same run.
#   bench/default_run.sh [SIZES... | FILES...]    default sizes: 1000 2000 4000 8000
#   DENDRIX=build/other/dendrix bench/default_run.sh 4000   (times that binary, no rebuild)
# A size makes (once, cached in bench/work/default) a PHYLIP matrix of uniform
# random distances; a file name is used as it stands. MATRIX=tree makes
# tree-like matrices instead (path lengths of a random tree with 10% noise).
# Times are wall-clock seconds from /usr/bin/time -v, memory its "Maximum
# resident set size". The machine should be otherwise idle.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="${DENDRIX:-$root/build/release/dendrix}"  # DENDRIX=path times another build
work="$root/bench/work/default"
kind="${MATRIX:-uniform}"
mkdir -p "$work"
if [ -z "${DENDRIX:-}" ]; then
  make -C "$root" release >/dev/null 2>&1 || echo "note: the release build failed; timing the binary already there"
fi
[ -x "$bin" ] || { echo "no release binary at $bin"; exit 1; }
generator="$work/random_matrix"
if [ ! -x "$generator" ] || [ "$root/bench/tools/random_matrix.cpp" -nt "$generator" ]; then
  g++ -O2 -std=c++17 -o "$generator" "$root/bench/tools/random_matrix.cpp"
fi
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (apt-get install time)"; exit 1; }

# Runs a command under /usr/bin/time -v; prints "seconds peak-MiB" or "failed".
measure() {
  local log="$work/time.log"
  if /usr/bin/time -v "$@" >"$work/stdout.log" 2>"$log"; then
    local elapsed rss
    elapsed=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$log")
    rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$log")
    awk -v t="$elapsed" -v r="$rss" 'BEGIN {
      n = split(t, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i];
      printf "%9.2f %9.0f", s, r / 1024 }'
  else
    printf "%9s %9s" failed -
  fi
}

inputs=("$@")
[ ${#inputs[@]} -gt 0 ] || inputs=(1000 2000 4000 8000)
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
done
