#!/usr/bin/env bash
# Speed of OLS insertion + OLS NNI against the default run (balanced
# insertion + balanced NNI), with QuickTree's NJ as the peer, on tree-like
# random matrices. Target: the OLS run within 2x of the default run.
#   bench/ols_bench.sh [SIZES...]     default sizes: 1000 2000 4000
set -eu
source "$(dirname "$0")/lib.sh"
bin="$root/build/release/dendrix"
work="$root/bench/work/ols"
sizes=("${@:-1000 2000 4000}")
need_release "$bin"
require_peer quicktree
mkdir -p "$work"
generator=$(matrix_generator)

printf '%-6s %14s %14s %8s %14s\n' taxa balanced-s ols-s ols/bal quicktree-s
for n in ${sizes[@]}; do
  matrix="$work/tree_$n.phy"
  [ -f "$matrix" ] || "$generator" "$n" 1 tree > "$matrix"
  bal=$(seconds "$bin" -i "$matrix" -o "$work/bal_$n.nwk" -I "$work/bal_$n.txt")
  ols=$(seconds "$bin" -i "$matrix" -m O -n O -o "$work/ols_$n.nwk" -I "$work/ols_$n.txt")
  qt=$(seconds sh -c "quicktree -in m -out t '$matrix' > '$work/quicktree_$n.nwk'")
  printf '%-6s %14.2f %14.2f %8s %14.2f\n' "$n" "$bal" "$ols" "$(echo "$ols $bal" | awk '{ printf "%.2f", $1 / $2 }')" "$qt"
done
