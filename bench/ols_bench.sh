#!/usr/bin/env bash
# Speed of OLS insertion + OLS NNI against the default run (balanced
# insertion + balanced NNI), with QuickTree's NJ as the peer, on tree-like
# random matrices. Target: the OLS run within 2x of the default run.
#   bench/ols_bench.sh [SIZES...]     default sizes: 1000 2000 4000
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$root/build/release/dendrix"
work="$root/bench/work/ols"
sizes=("${@:-1000 2000 4000}")
[ -x "$bin" ] || make -C "$root" release >/dev/null
command -v quicktree >/dev/null || { echo "missing peer: quicktree (apt-get install quicktree)"; exit 1; }
mkdir -p "$work"
generator="$work/random_matrix"
[ -x "$generator" ] || g++ -O2 -o "$generator" "$root/bench/tools/random_matrix.cpp"

# Wall-clock seconds of a command (output discarded).
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" > /dev/null 2>&1
  end=$(date +%s.%N)
  echo "$start $end" | awk '{ printf "%.2f", $2 - $1 }'
}

printf '%-6s %14s %14s %8s %14s\n' taxa balanced-s ols-s ols/bal quicktree-s
for n in ${sizes[@]}; do
  matrix="$work/tree_$n.phy"
  [ -f "$matrix" ] || "$generator" "$n" 1 tree > "$matrix"
  bal=$(seconds "$bin" -i "$matrix" -o "$work/bal_$n.nwk" -I "$work/bal_$n.txt")
  ols=$(seconds "$bin" -i "$matrix" -m O -n O -o "$work/ols_$n.nwk" -I "$work/ols_$n.txt")
  qt=$(seconds sh -c "quicktree -in m -out t '$matrix' > '$work/quicktree_$n.nwk'")
  printf '%-6s %14s %14s %8s %14s\n' "$n" "$bal" "$ols" "$(echo "$ols $bal" | awk '{ printf "%.2f", $1 / $2 }')" "$qt"
done
