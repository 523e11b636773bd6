#!/usr/bin/env python3
"""Snakemake's job-status command for Slurm: prints success, failed or running
for the job id Snakemake passes (what sbatch --parsable printed).

Works without Slurm accounting: the state comes from scontrol, which knows a
job until MinJobAge seconds after it ends; sacct is asked only when scontrol
no longer knows the job. A job that neither knows is reported failed, so that
Snakemake submits it again rather than wait for ever."""

import subprocess
import sys

RUNNING = {
    "PENDING", "CONFIGURING", "RUNNING", "COMPLETING", "SUSPENDED", "REQUEUED", "REQUEUE_FED",
    "REQUEUE_HOLD", "RESIZING", "SIGNALING", "STAGE_OUT", "STOPPED", "RESV_DEL_HOLD",
}


def verdict(state):
    state = state.split()[0].rstrip("+") if state.strip() else ""
    if state == "COMPLETED":
        return "success"
    if state in RUNNING:
        return "running"
    return "failed" if state else None


def scontrol_state(job):
    """The job's state, "" when Slurm no longer knows it, None when asking failed."""
    done = subprocess.run(["scontrol", "-o", "show", "job", job], capture_output=True, text=True)
    if done.returncode != 0:
        return "" if "Invalid job id" in done.stderr else None
    for field in done.stdout.split():
        if field.startswith("JobState="):
            return field[len("JobState="):]
    return None


def sacct_state(job):
    try:
        done = subprocess.run(["sacct", "-j", job, "-X", "-n", "-P", "-o", "State"],
                              capture_output=True, text=True)
    except OSError:
        return ""
    lines = done.stdout.split("\n") if done.returncode == 0 else []
    return lines[0] if lines else ""


def main():
    job = sys.argv[1].split(";")[0]
    state = scontrol_state(job)
    if state is None:  # the controller did not answer: ask again at the next poll
        print("running")
        return
    if state == "":
        state = sacct_state(job)
    print(verdict(state) or "failed")


if __name__ == "__main__":
    main()
