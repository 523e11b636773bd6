#!/usr/bin/env bash
# Maximum-likelihood protein distances of this build against the build of
# BASE (the last commit before the pair likelihood over gathered cells), on
# the same alignments, and FastTree's minimum-evolution run beside them.
# Whole runs (distances, tree, NNI; the distances are nearly all of it),
# at 1 and THREADS threads, fastest of REPEAT runs; microseconds per pair of
# sequences from the same seconds. Every run's distance matrix and tree are
# compared byte for byte with the base build's at 1 thread ("same" /
# "DIFFERENT").
#
# Table 1: LG with gamma shape 1 on alignments of 400 sites simulated by
# INDELible under LG+gamma along random Yule trees (mean branch length 0.1).
# FastTree runs `-lg -noml -nosupport`: neighbour joining with
# minimum-evolution NNIs and SPRs, no maximum-likelihood step and no support
# values (dendrix computes none by default either); FastTreeMP the same with
# OMP_NUM_THREADS=THREADS. FastTree's distances are its own (corrected
# profile distances, not a likelihood maximised per pair), and it computes
# far fewer than all n(n-1)/2 of them: its figure is the yardstick of a whole
# run, not of one distance.
# Table 2: every model, with gamma shape 1 and without rate variation, on
# the alignment of MODELS_SIZE sequences, 1 thread.
#   bench/protein_speed_bench.sh [SIZES...]    default sizes: 100 500 1000
# BASE (7125a20), THREADS (8), REPEAT (3), MODELS_SIZE (500; 0 skips table 2).
set -eu
source "$(dirname "$0")/lib.sh"
work="$root/bench/work/protein_speed"
base_commit=${BASE:-7125a20}
threads=${THREADS:-8}
repeat=${REPEAT:-3}
models_size=${MODELS_SIZE:-500}
if [ $# -gt 0 ]; then sizes=("$@"); else sizes=(100 500 1000); fi
sites=400
require_peer indelible
require_peer fasttree
require_peer fasttreeMP fasttree
mkdir -p "$work"

build_release
new="$root/build/release/dendrix"
# The base build, from its own worktree of the repository.
if [ ! -d "$work/base" ]; then
  git -C "$root" worktree add --detach "$work/base" "$base_commit" >/dev/null 2>&1
fi
git -C "$work/base" checkout -q --detach "$base_commit"
cmake -S "$work/base" -B "$work/base/build/release" -DCMAKE_BUILD_TYPE=Release \
  -DDENDRIX_TESTS=OFF >/dev/null
cmake --build "$work/base/build/release" -j 4 >/dev/null
base="$work/base/build/release/dendrix"

# Fastest wall seconds of REPEAT runs of a command.
fastest() {  # COMMAND...
  local best="" t r
  for ((r = 0; r < repeat; r++)); do
    t=$(seconds "$@")
    best=$(awk -v a="$t" -v b="$best" 'BEGIN { print (b == "" || a < b) ? a : b }')
  done
  printf '%s' "$best"
}

# One dendrix run in its own folder DIR (alignment a.phy), leaving tree.txt and
# matrix.txt there; prints the fastest seconds.
dendrix_run() {  # DIR BINARY THREADS MODEL GAMMA
  local dir=$1 bin=$2 nthreads=$3 model=$4 gamma=$5
  fastest sh -c "rm -f '$dir'/tree.txt '$dir'/stat.txt '$dir'/matrix.txt && \
    '$bin' -i '$dir/a.phy' --protein=$model --gamma=$gamma --threads=$nthreads \
    -o '$dir/tree.txt' -I '$dir/stat.txt' --output_matrix='$dir/matrix.txt'"
}

# "same" when DIR's matrix and tree are byte for byte REFERENCE's.
same_as() {  # DIR REFERENCE
  if [ -s "$1/matrix.txt" ] && cmp -s "$1/matrix.txt" "$2/matrix.txt" &&
    cmp -s "$1/tree.txt" "$2/tree.txt"; then
    printf same
  else
    printf DIFFERENT
  fi
}

prepare_run() {  # DIR ALIGNMENT
  mkdir -p "$1"
  cp "$2" "$1/a.phy"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
per_pair() { awk -v t="$1" -v n="$2" 'BEGIN { printf "%.1f", t * 1e6 / (n * (n - 1) / 2) }'; }

echo "LG+gamma(1), $sites sites; seconds (fastest of $repeat); x = base 1 thread / this; us per pair"
printf '%-5s %8s %8s %6s %8s %8s %7s %9s %9s %8s %8s %-4s\n' taxa base_1 new_1 x_1 \
  "base_$threads" "new_$threads" "x_$threads" fasttree "ftMP_$threads" base_us new_us bits
for n in "${sizes[@]}"; do
  dir="$work/n${n}"
  mkdir -p "$dir"
  if [ ! -s "$dir/align.phy" ]; then
    (cd "$dir" && random_tree "$n" 1 0.1 > true.nwk &&
      simulate_alignment AMINOACID "$sites" $((n + 17)) "[submodel] LG" "[rates] 0 1.0 0" &&
      ten_column_names sim_TRUE.phy > align.phy)
  fi
  for run in base1 new1 base8 new8; do prepare_run "$dir/$run" "$dir/align.phy"; done
  t_base1=$(dendrix_run "$dir/base1" "$base" 1 L 1)
  t_new1=$(dendrix_run "$dir/new1" "$new" 1 L 1)
  t_base8=$(dendrix_run "$dir/base8" "$base" "$threads" L 1)
  t_new8=$(dendrix_run "$dir/new8" "$new" "$threads" L 1)
  t_ft=$(fastest fasttree -lg -noml -nosupport -quiet -out "$dir/fasttree.nwk" "$dir/align.phy")
  t_ftmp=$(fastest env OMP_NUM_THREADS="$threads" fasttreeMP -lg -noml -nosupport -quiet \
    -out "$dir/fasttreeMP.nwk" "$dir/align.phy")
  bits="$(same_as "$dir/new1" "$dir/base1")"
  for run in new8 base8; do
    [ "$(same_as "$dir/$run" "$dir/base1")" = same ] || bits=DIFFERENT
  done
  printf '%-5s %8.2f %8.2f %6s %8.2f %8.2f %7s %9.2f %9.2f %8s %8s %-4s\n' "$n" "$t_base1" "$t_new1" \
    "$(ratio "$t_base1" "$t_new1")" "$t_base8" "$t_new8" "$(ratio "$t_base1" "$t_new8")" "$t_ft" \
    "$t_ftmp" "$(per_pair "$t_base1" "$n")" "$(per_pair "$t_new1" "$n")" "$bits"
done

[ "$models_size" = 0 ] && exit 0
dir="$work/n${models_size}"
[ -s "$dir/align.phy" ] || { echo "table 2 needs the alignment of $models_size sequences: add the size"; exit 1; }
echo
echo "Every model on $models_size x $sites, 1 thread; seconds (fastest of $repeat); us per pair"
printf '%-8s %5s %8s %8s %6s %8s %8s %-4s\n' model gamma base new x base_us new_us bits
for model in W J L H D M R C V; do
  for gamma in 1 0; do
    for run in mbase mnew; do prepare_run "$dir/$run" "$dir/align.phy"; done
    t_base=$(dendrix_run "$dir/mbase" "$base" 1 "$model" "$gamma")
    t_new=$(dendrix_run "$dir/mnew" "$new" 1 "$model" "$gamma")
    printf '%-8s %5s %8.2f %8.2f %6s %8s %8s %-4s\n' "$model" "$gamma" "$t_base" "$t_new" \
      "$(ratio "$t_base" "$t_new")" "$(per_pair "$t_base" "$models_size")" \
      "$(per_pair "$t_new" "$models_size")" "$(same_as "$dir/mnew" "$dir/mbase")"
  done
done
