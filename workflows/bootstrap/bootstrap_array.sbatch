#!/bin/bash
# A Dendrix bootstrap as a plain Slurm job array, for sites without Snakemake.
# Task k of the array computes range k of JOBS; the same script submitted
# without --array merges the ranges:
#
#   array=$(sbatch --parsable --array=1-JOBS bootstrap_array.sbatch ALIGNMENT BOOTSTRAP SEED JOBS OUTDIR [OPTIONS...])
#   sbatch --dependency=afterok:$array bootstrap_array.sbatch ALIGNMENT BOOTSTRAP SEED JOBS OUTDIR [OPTIONS...]
#
# OUTDIR/tree.txt then holds the tree with support and OUTDIR/replicates.txt
# every replicate tree, byte for byte those of one run with the same seed.
# OPTIONS are Dendrix's (for example --dna=F84); DENDRIX names the program
# (default: dendrix on the PATH). A failed task is re-run alone with
# sbatch --array=K and the same arguments, then the merge.
#SBATCH --job-name=dendrix-bootstrap
#SBATCH --output=dendrix-bootstrap-%A_%a.out
set -euo pipefail

if [ $# -lt 5 ]; then
  echo "usage: sbatch [--array=1-JOBS] $0 ALIGNMENT BOOTSTRAP SEED JOBS OUTDIR [OPTIONS...]" >&2
  exit 2
fi
alignment=$1 bootstrap=$2 seed=$3 jobs=$4 outdir=${5%/}
shift 5
dendrix=${DENDRIX:-dendrix}
# The program is tried before anything is written: a wrong path would fail
# every task of the array, one after the other.
if ! "$dendrix" --version 2>/dev/null | grep -q '^dendrix '; then
  echo "$0: the setting DENDRIX='$dendrix' names no Dendrix program that runs; set DENDRIX=PATH" >&2
  exit 2
fi
[ "$jobs" -le "$bootstrap" ] || jobs=$bootstrap
case $outdir in *,*) echo "$0: OUTDIR cannot hold a comma" >&2; exit 2 ;; esac
mkdir -p "$outdir/ranges" "$outdir/logs"

# Range k (from 0) of jobs: replicates k*N/J+1 to (k+1)*N/J, as in the Snakefile.
range() { echo "$(($1 * bootstrap / jobs + 1))-$((($1 + 1) * bootstrap / jobs))"; }

if [ -n "${SLURM_ARRAY_TASK_ID:-}" ]; then
  task=$SLURM_ARRAY_TASK_ID
  if [ "$task" -lt 1 ] || [ "$task" -gt "$jobs" ]; then
    echo "$0: array task $task is not one of 1..$jobs" >&2
    exit 2
  fi
  r=$(range $((task - 1)))
  # Written beside its final name and moved there whole, so that a killed task
  # leaves no file the merge could take for a finished range.
  "$dendrix" -i "$alignment" "$@" --bootstrap="$bootstrap" --seed="$seed" --replicates="$r" \
    --threads="${SLURM_CPUS_PER_TASK:-1}" -I "$outdir/ranges/$r.info" \
    --output_boot="$outdir/ranges/$r.txt.part" > "$outdir/logs/$r.log" 2>&1
  mv "$outdir/ranges/$r.txt.part" "$outdir/ranges/$r.txt"
else
  files=""
  for ((k = 0; k < jobs; ++k)); do files+="${files:+,}$outdir/ranges/$(range $k).txt"; done
  "$dendrix" -i "$alignment" "$@" --bootstrap="$bootstrap" --support_from="$files" \
    --threads="${SLURM_CPUS_PER_TASK:-1}" -o "$outdir/tree.txt" -I "$outdir/info.txt" \
    --output_boot="$outdir/replicates.txt" > "$outdir/logs/merge.log" 2>&1
fi
