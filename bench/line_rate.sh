#!/usr/bin/env bash
# The memory wall and the default run's distance to it. For each size: this
# machine's rate of random read-modify-writes of doubles in a table of the
# run's size (tools/line_rate: 1 and 8 threads, many misses in flight, huge
# pages and 4 KiB pages, 128 lines requested ahead, and the first touch of
# the table), then the default
# run's passes on the same size (tools/pass_lines: seconds, entries
# corrected, distinct cache lines touched per table update, and the rates
# they make), on 1 thread (counted) and 8 (timed only).
#   bench/line_rate.sh [SIZES...]      default sizes: 4000 8000
#   TABLE=symmetric bench/line_rate.sh  the table kind pass_lines uses
# The matrices are those of default_run.sh (uniform random distances, made
# once in bench/work/default). Needs the release libraries (make release).
set -eu
source "$(dirname "$0")/lib.sh"
work="$root/bench/work/line_rate"
sizes=("${@:-4000 8000}")
table="${TABLE:-}"
mkdir -p "$work" "$root/bench/work/default"
need_release "$root/build/release/src/libdendrix_app.a"
rate="$(tool_dir)/line_rate"
passes="$(tool_dir)/pass_lines"
generator=$(matrix_generator)
echo "load: $(uptime)"
for n in ${sizes[@]}; do
  file="$root/bench/work/default/uniform_${n}.phy"
  [ -s "$file" ] || "$generator" "$n" 20261222 uniform > "$file"
  order=$((2 * n - 2))
  square=$((order * order * 8 >> 20))
  symmetric=$((order * (order + 1) / 2 * 8 >> 20))
  echo
  echo "== $n taxa: square table $square MiB, symmetric $symmetric MiB"
  # One process per count: the first touch is that of memory the system
  # has to back afresh (or nearly: pages a previous process freed a moment
  # ago may still be backed, which shows as a fast touch).
  printf '%-8s %-6s %7s %12s %14s %14s\n' MiB pages threads touch_s Mcorr/s Mcorr/s/thread
  for mib in $square $symmetric; do
    for pages in huge 4KiB; do
      flag=""
      [ "$pages" = 4KiB ] && flag=--small-pages
      for count in 1 8; do
        "$rate" "$mib" "$count" $flag | tail -n 1 | awk -v m="$mib" -v p="$pages" \
          '{ printf "%-8s %-6s %7s %12s %14s %14s\n", m, p, $1, $2, $3, $4 }'
      done
    done
  done
  echo
  "$passes" "$file" ${table:+--table=$table}
  "$passes" "$file" --threads=8 --no-count ${table:+--table=$table}
done
echo
echo "load: $(uptime)"
