#!/usr/bin/env bash
# Topological accuracy: alignments are simulated by INDELible along random
# Yule trees (HKY, gamma rates, mean branch length 0.05), turned into one
# distance matrix (FastTree's -makematrix, so that every program gets the
# same distances), and each program's tree is compared with the true tree by
# the Robinson-Foulds distance (lower is better).
#   bench/accuracy_bench.sh [SIZES...]     default sizes: 500 1000
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$root/build/release/dendrix"
tools="$root/bench/tools"
work="$root/bench/work/accuracy"
sizes=("${@:-500 1000}")
[ -x "$bin" ] || make -C "$root" release >/dev/null
for tool in indelible fasttree quicktree clearcut; do
  command -v "$tool" >/dev/null || { echo "missing peer: $tool (apt-get install $tool)"; exit 1; }
done
mkdir -p "$work"
printf '%-6s %-4s %12s %12s %12s %12s\n' taxa rep dendrix dendrix-spr quicktree clearcut
for n in ${sizes[@]}; do
  for rep in 1 2 3; do
    dir="$work/n${n}_r${rep}"
    mkdir -p "$dir"
    cd "$dir"
    python3 "$tools/random_tree.py" "$n" "$rep" 0.05 > true.nwk
    cat > control.txt <<CONTROL
[TYPE] NUCLEOTIDE 1
[SETTINGS]
  [output] PHYLIP
  [randomseed] $((rep * 7919 + n))
[MODEL] hky
  [submodel] HKY 2.0
  [statefreq] 0.3 0.2 0.2 0.3
  [rates] 0 0.5 4
[TREE] t $(cat true.nwk)
[PARTITIONS] p [t hky 1000]
[EVOLVE] p 1 sim
CONTROL
    indelible > indelible.log 2>&1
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
