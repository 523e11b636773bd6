#!/usr/bin/env bash
# The bootstrap workflow on the real engines, each run giving the single run's
# tree and replicate-tree files byte for byte:
#   local   Snakemake on this machine; a range that fails is the only job that
#           runs again when the same command is repeated.
#   slurm   Snakemake with the Slurm profile on a one-node Slurm this script
#           starts and stops itself; a range killed by Slurm is noticed and
#           submitted again. Then the plain sbatch job-array script.
# Usage: bootstrap_workflow_test.sh local|slurm DENDRIX REPOSITORY
# Exit status 77 (skipped) when the engines are not installed.
set -euo pipefail
mode=$1 dendrix=$(realpath "$2") repo=$(realpath "$3")
workflow=$repo/workflows/bootstrap
# The daemons live in sbin, which a plain user's PATH may lack.
export PATH=$PATH:/usr/sbin:/sbin
alignment=$repo/tests/data/alignments/dna_9_888_primates.phy
bootstrap=20 seed=7 jobs=4

skip() {
  echo "SKIPPED: $*"
  exit 77
}
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

command -v snakemake >/dev/null 2>&1 || skip "snakemake is not installed (Debian package snakemake)"
if [ "$mode" = slurm ]; then
  . "$repo/tests/workflow/one_node_slurm.sh"
  missing=$(slurm_missing_tools)
  [ -z "$missing" ] || skip "a one-node Slurm needs: $missing (Debian packages slurm-wlm, munge)"
fi

work=$(mktemp -d /tmp/dendrix-workflow.XXXXXX)
chmod 755 "$work"  # the munge user must reach the cluster's socket inside it
cleanup() {
  if [ "$mode" = slurm ]; then slurm_stop; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
cd "$work"

# The single run the workflow must reproduce.
"$dendrix" -i "$alignment" --dna=F84 --bootstrap=$bootstrap --seed=$seed -o single_tree.txt \
  -I single_info.txt --output_boot=single_boot.txt >/dev/null

# Dendrix behind a wrapper that logs every range it computes and makes one of
# them fail once, the way the mode under test fails it.
cat >dendrix <<WRAPPER
#!/usr/bin/env bash
for arg; do case \$arg in --replicates=*) echo "\${arg#*=}" >>"$work/ranges_run.txt" ;; esac; done
for arg; do
  if [ "\$arg" = "--replicates=\${FAIL_RANGE:-none}" ] && mkdir "$work/failed_once" 2>/dev/null; then
    if [ -n "\${SLURM_JOB_ID:-}" ]; then scancel "\$SLURM_JOB_ID"; sleep 60; fi
    exit 1
  fi
done
exec "$dendrix" "\$@"
WRAPPER
chmod +x dendrix

same_as_single() {
  local dir=$1
  cmp -s "$dir/tree.txt" single_tree.txt || fail "$dir/tree.txt differs from the single run's tree file"
  cmp -s "$dir/replicates.txt" single_boot.txt || fail "$dir/replicates.txt differs from the single run's"
}

settings=(alignment="$alignment" options=--dna=F84 bootstrap=$bootstrap seed=$seed jobs=$jobs dendrix="$work/dendrix")
# Snakemake 7 polls every 10 s unless it runs under CI.
export CI=true

if [ "$mode" = local ]; then
  # A program that does not run stops the workflow before any job, with a
  # message naming the setting; so does the job-array script.
  snakemake -s "$workflow/Snakefile" --cores 1 --config "${settings[@]}" dendrix="$work/no-such-dendrix" \
    outdir=nothing >snakemake0.log 2>&1 && fail "a workflow with no program ran"
  grep -q "dendrix=PATH" snakemake0.log || { cat snakemake0.log; fail "no message named the dendrix setting"; }
  [ ! -e ranges_run.txt ] && [ ! -e nothing ] || fail "a workflow with no program started work"
  DENDRIX="$work/no-such-dendrix" bash "$workflow/bootstrap_array.sbatch" "$alignment" $bootstrap $seed $jobs \
    nothing --dna=F84 >array0.log 2>&1 && fail "the job-array script ran with no program"
  grep -q "DENDRIX=PATH" array0.log || { cat array0.log; fail "no message named the DENDRIX setting"; }
  [ ! -e nothing ] || fail "the job-array script started work with no program"
  # The first run fails in range 6-10 and finishes the others; the same
  # command again runs only that range, then the merge.
  FAIL_RANGE=6-10 snakemake -s "$workflow/Snakefile" --cores 4 --keep-going --config "${settings[@]}" outdir=out \
    >snakemake1.log 2>&1 && fail "the first run should have failed"
  [ ! -e out/tree.txt ] || fail "a failed workflow wrote the tree"
  : >ranges_run.txt
  snakemake -s "$workflow/Snakefile" --cores 4 --config "${settings[@]}" outdir=out >snakemake2.log 2>&1 ||
    { tail -n 30 snakemake2.log; fail "the second run failed"; }
  [ "$(cat ranges_run.txt)" = 6-10 ] || fail "the second run computed the ranges: $(tr '\n' ' ' <ranges_run.txt)"
  same_as_single out
  # A workflow without the wrapper, other job count: the same files.
  snakemake -s "$workflow/Snakefile" --cores 2 --config "${settings[@]}" dendrix="$dendrix" jobs=7 outdir=out7 \
    >snakemake3.log 2>&1 || { tail -n 30 snakemake3.log; fail "the run with 7 jobs failed"; }
  same_as_single out7
  # Other settings into the same folder: every job runs again and gives that
  # setting's single run, never the earlier result.
  for change in "seed=8" "options=--dna=JC69"; do
    case $change in
      seed=*) single=(--dna=F84 --seed=8) ;;
      options=*) single=(--dna=JC69 --seed=$seed) ;;
    esac
    rm -f single_tree.txt single_boot.txt
    "$dendrix" -i "$alignment" "${single[@]}" --bootstrap=$bootstrap -o single_tree.txt \
      -I single_info.txt --output_boot=single_boot.txt >/dev/null
    : >ranges_run.txt
    snakemake -s "$workflow/Snakefile" --cores 4 --config "${settings[@]}" "$change" outdir=out \
      >snakemake4.log 2>&1 || { tail -n 30 snakemake4.log; fail "the run with $change failed"; }
    [ "$(wc -l <ranges_run.txt)" -eq "$jobs" ] || fail "with $change only $(wc -l <ranges_run.txt) ranges ran again"
    same_as_single out
  done
  echo "PASSED: Snakemake on this machine"
  exit 0
fi

slurm_start "$work/slurm" || fail "the one-node Slurm did not start"

# Range 11-15 is cancelled by Slurm on its first try: the profile's status
# script reports it failed and Snakemake submits it again.
FAIL_RANGE=11-15 snakemake -s "$workflow/Snakefile" --profile "$workflow/profiles/slurm" --latency-wait 5 \
  --config "${settings[@]}" outdir=out >snakemake.log 2>&1 || { tail -n 40 snakemake.log; fail "Snakemake on Slurm failed"; }
[ -d failed_once ] || fail "range 11-15 was never cancelled"
[ "$(grep -c '^11-15$' ranges_run.txt)" = 2 ] || fail "range 11-15 ran $(grep -c '^11-15$' ranges_run.txt) times, not twice"
same_as_single out

# The plain job array and its dependent merge.
export DENDRIX=$dendrix
array=$(sbatch --parsable --array=1-$jobs --output="$work/array-%A_%a.out" \
  "$workflow/bootstrap_array.sbatch" "$alignment" $bootstrap $seed $jobs array --dna=F84) ||
  fail "sbatch refused the array"
sbatch --parsable --dependency=afterok:"$array" --output="$work/merge-%j.out" \
  "$workflow/bootstrap_array.sbatch" "$alignment" $bootstrap $seed $jobs array --dna=F84 >/dev/null ||
  fail "sbatch refused the merge"
slurm_wait_for 120 slurm_queue_empty || fail "the job array did not finish"
same_as_single array
echo "PASSED: Snakemake and a job array on a one-node Slurm"
