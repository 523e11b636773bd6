#!/usr/bin/env bash
# Thread scaling of the DNA distance step alone (makeDistMatrix), at 1, 2, 4
# and 8 threads (or the counts given in THREADS), for F84 and LogDet on the
# 2000 x 5000 alignment that threads_bench.sh simulates (run
# `bench/threads_bench.sh dna` once first). Each count is timed three times
# and the fastest kept. Prints wall-clock seconds, the speed-up over the
# first count, the CPU seconds of all threads (flat CPU with a speed-up below
# the count means the cores were busy with other work) and whether D and the
# printed warnings equal the first count's ("same" or "DIFFERENT").
# Target on a machine of at least 8 cores: >= 3.5x at 4 threads and >= 6x
# at 8. DENDRIX_BUILD names the build folder the timer is taken from
# (default: build/release; see tool_dir in lib.sh).
#   bench/dna_threads_bench.sh
set -eu
source "$(dirname "$0")/lib.sh"
work="$root/bench/work/threads"
align="$work/dna_2000_5000/align.phy"
counts=(${THREADS:-1 2 4 8})
[ -s "$align" ] || { echo "missing $align: run bench/threads_bench.sh dna first"; exit 1; }
timer="$(tool_dir)/dna_threads_timer"

echo "cores (nproc): $(nproc)   load average: $(cut -d' ' -f1-3 /proc/loadavg)   threads: ${counts[*]}"
printf '%-34s %7s %10s %9s %9s %s\n' "DNA 2000x5000, distance step" threads seconds speed-up "CPU s" output
for model in F84 LOGDET; do
  first=""
  "$timer" "$align" "$model" 0 3 "${counts[@]}" | while read -r t wall cpu same; do
    [ -z "$first" ] && first=$wall
    printf '%-34s %7s %10.3f %8.2fx %9.3f %s\n' "  $model" "$t" "$wall" "$(echo "$first / $wall" | bc -l)" \
      "$cpu" "$same"
  done
done
