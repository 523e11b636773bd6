# shellcheck shell=bash disable=SC2154  # `work` is set by the sourcing script
# Shared pieces of the benchmark scripts; sourced, never run:
#   source "$(dirname "$0")/lib.sh"
# Sets `root` (the repository) and `tools` (bench/tools). Functions that keep
# a log write it into the calling script's `work` folder.

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tools="$root/bench/tools"

# Builds the release binary and library (make release), its output discarded.
build_release() {
  make -C "$root" release >/dev/null
}

# The folder that holds the tools of bench/tools, built by CMake (the target
# bench_tools) in the release build, or in DENDRIX_BUILD (another build
# folder, to time another version), with that build's flags and libraries.
tool_dir() {
  local build=${DENDRIX_BUILD:-$root/build/release}
  [ -f "$build/CMakeCache.txt" ] || build_release
  cmake --build "$build" --target bench_tools -j "$(nproc)" >/dev/null
  echo "$build/bench"
}

# Builds the release unless FILE (the binary or library to time) is there.
need_release() {  # FILE
  [ -e "$1" ] || build_release
}

# Stops the script with an install hint unless the peer command is there.
require_peer() {  # COMMAND [DEBIAN_PACKAGE]
  command -v "$1" >/dev/null || { echo "missing peer: $1 (apt-get install ${2:-$1})"; exit 1; }
}

# Wall-clock seconds of a command (six decimals), its output discarded and its
# exit status ignored.
seconds() {  # COMMAND...
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }'
}

# Wall-clock seconds of a command (two decimals), or ">LIMIT" when it fails
# or runs past LIMIT seconds.
seconds_within() {  # LIMIT COMMAND...
  local limit=$1 start end
  shift
  start=$(date +%s.%N)
  if timeout "$limit" "$@" >/dev/null 2>&1; then
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'
  else
    printf '>%s' "$limit"
  fi
}

# Runs a command under /usr/bin/time and prints "seconds peak-kB" (its wall
# time and maximum resident set size); the command's standard output is
# discarded, its standard error kept in $work/stderr.log. Returns the
# command's exit status.
time_and_peak() {  # COMMAND...
  local status=0
  /usr/bin/time -f "%e %M" -o "${work:?}/time.log" "$@" >/dev/null 2>"$work/stderr.log" || status=$?
  tail -n 1 "$work/time.log"
  return "$status"
}

# The path of bench/tools/random_matrix, built. Usage: random_matrix N SEED
# [uniform|tree] > FILE.
matrix_generator() {
  echo "$(tool_dir)/random_matrix"
}

# Writes a random Yule tree with exponential branch lengths (Newick).
random_tree() {  # TAXA SEED MEAN_BRANCH_LENGTH
  python3 "$tools/random_tree.py" "$@"
}

# Simulates one alignment with INDELible in the current folder along the tree
# of true.nwk: TYPE is NUCLEOTIDE or AMINOACID, each MODEL_LINE one setting of
# the model ("[submodel] HKY 2.0", "[rates] 0 0.5 4", ...). Leaves the
# alignment in sim_TRUE.phy, INDELible's output in indelible.log.
simulate_alignment() {  # TYPE SITES SEED MODEL_LINE...
  require_peer indelible
  local type=$1 sites=$2 seed=$3 line
  shift 3
  {
    printf '[TYPE] %s 1\n[SETTINGS]\n  [output] PHYLIP\n  [randomseed] %s\n[MODEL] m\n' "$type" "$seed"
    for line in "$@"; do printf '  %s\n' "$line"; done
    printf '[TREE] t %s\n[PARTITIONS] p [t m %s]\n[EVOLVE] p 1 sim\n' "$(cat true.nwk)" "$sites"
  } > control.txt
  indelible > indelible.log 2>&1
}

# Rewrites INDELible's PHYLIP alignment with names padded to ten columns and
# a space (PHYLIP's programs take the first ten characters as the name, the
# other programs the first token).
ten_column_names() {  # ALIGNMENT
  awk 'NR == 1 { print; next } NF == 2 { printf "%-10s %s\n", $1, $2 }' "$1"
}
