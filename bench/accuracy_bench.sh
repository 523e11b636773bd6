#!/usr/bin/env bash
# Topological accuracy: alignments are simulated by INDELible along random
# Yule trees (HKY, gamma rates, mean branch length 0.05), turned into one
# distance matrix (FastTree's -makematrix, so that every program gets the
# same distances), and each program's tree is compared with the true tree by
# the Robinson-Foulds distance (lower is better).
#   bench/accuracy_bench.sh [SIZES...]     default sizes: 500 1000
set -eu
source "$(dirname "$0")/lib.sh"
bin="$root/build/release/dendrix"
work="$root/bench/work/accuracy"
sizes=("${@:-500 1000}")
need_release "$bin"
for tool in indelible fasttree quicktree clearcut; do
  require_peer "$tool"
done
mkdir -p "$work"
printf '%-6s %-4s %12s %12s %12s %12s\n' taxa rep dendrix dendrix-spr quicktree clearcut
for n in ${sizes[@]}; do
  for rep in 1 2 3; do
    dir="$work/n${n}_r${rep}"
    mkdir -p "$dir"
    cd "$dir"
    random_tree "$n" "$rep" 0.05 > true.nwk
    simulate_alignment NUCLEOTIDE 1000 $((rep * 7919 + n)) \
      "[submodel] HKY 2.0" "[statefreq] 0.3 0.2 0.2 0.3" "[rates] 0 0.5 4"
    fasttree -nt -makematrix sim_TRUE.phy > matrix.phy 2>/dev/null
    "$bin" -i matrix.phy -o dendrix.nwk -I dendrix.stat > /dev/null
    "$bin" -i matrix.phy -s -o dendrix_spr.nwk -I dendrix_spr.stat > /dev/null
    quicktree -in m -out t matrix.phy > quicktree.nwk
    clearcut --distance --in=matrix.phy --out=clearcut.nwk > /dev/null 2>&1
    printf '%-6s %-4s' "$n" "$rep"
    for t in dendrix.nwk dendrix_spr.nwk quicktree.nwk clearcut.nwk; do
      printf ' %12s' "$(python3 "$tools/rf.py" true.nwk "$t" | cut -d' ' -f1)"
    done
    echo
  done
done
