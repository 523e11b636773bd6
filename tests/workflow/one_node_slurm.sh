# A throw-away one-node Slurm cluster for tests, from Debian's slurm-wlm and
# munge. Sourced by a test script:
#
#   . one_node_slurm.sh
#   slurm_start DIR     # munged, slurmctld and slurmd under DIR (whose parents the
#                       # munge user can enter); exports SLURM_CONF
#   ...                 # sbatch, squeue, snakemake --profile ...
#   slurm_stop          # cancels the jobs, stops the three daemons by PID
#
# Everything lives under DIR: its own munge key and socket and free ports, so
# the cluster never meets a system Slurm or another test's cluster. The
# machine needs no systemd and no cgroups: process tracking by /proc, no task
# plugin, no accounting. Runs as root (slurmd starts jobs as their user).

slurm_pids=()

# The tools this needs; prints the missing ones.
slurm_missing_tools() {
  local tool missing=()
  for tool in munged mungekey slurmctld slurmd sbatch squeue scontrol scancel setpriv; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
  done
  id munge >/dev/null 2>&1 || missing+=("the munge user")
  [ "$(id -u)" = 0 ] || missing+=("root")
  echo "${missing[*]}"
}

# A TCP port nobody listens on now.
slurm_free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Waits up to $1 seconds for the command after it to succeed.
slurm_wait_for() {
  local seconds=$1
  shift
  local tries=$((seconds * 10))
  until "$@" >/dev/null 2>&1; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}

slurm_node_idle() { scontrol show node localhost | grep -q 'State=IDLE'; }
slurm_queue_empty() { [ -z "$(squeue --noheader 2>/dev/null)" ]; }

slurm_start() {
  local dir=$1
  slurm_dir=$dir
  mkdir -p "$dir/munge" "$dir/state" "$dir/spool" "$dir/log"
  chmod 755 "$dir"
  # munged refuses keys and sockets in directories others can write.
  chown munge:munge "$dir/munge"
  chmod 711 "$dir/munge"
  mungekey --create --keyfile="$dir/munge/munge.key" 2>/dev/null ||
    dd if=/dev/urandom of="$dir/munge/munge.key" bs=1024 count=1 status=none
  chown munge:munge "$dir/munge/munge.key"
  chmod 600 "$dir/munge/munge.key"
  setpriv --reuid=munge --regid=munge --clear-groups \
    munged --foreground --socket="$dir/munge/socket" --key-file="$dir/munge/munge.key" \
    --pid-file="$dir/munge/munged.pid" --seed-file="$dir/munge/seed" \
    --log-file="$dir/munge/munged.log" >"$dir/log/munged.out" 2>&1 &
  slurm_pids+=($!)
  slurm_wait_for 10 test -S "$dir/munge/socket" || { echo "munged did not start" >&2; return 1; }

  local cpus
  cpus=$(nproc)
  [ "$cpus" -le 4 ] || cpus=4
  cat >"$dir/slurm.conf" <<CONF
ClusterName=dendrixtest
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$(slurm_free_port)
SlurmdPort=$(slurm_free_port)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$dir/munge/socket
CredType=cred/munge
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SwitchType=switch/none
MpiDefault=none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SlurmdParameters=config_overrides
ReturnToService=2
MailProg=/bin/true
KillWait=2
MinJobAge=300
NodeName=localhost NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=test Nodes=localhost Default=YES MaxTime=INFINITE State=UP
CONF
  export SLURM_CONF=$dir/slurm.conf
  slurmctld -D -c -f "$SLURM_CONF" >"$dir/log/slurmctld.out" 2>&1 &
  slurm_pids+=($!)
  slurmd -D -N localhost -f "$SLURM_CONF" >"$dir/log/slurmd.out" 2>&1 &
  slurm_pids+=($!)
  slurm_wait_for 30 slurm_node_idle || {
    echo "the Slurm node did not come up; its logs:" >&2
    tail -n 20 "$dir"/log/* >&2
    return 1
  }
}

# Cancels what the cluster still runs, then stops the daemons this shell
# started, each by its PID. Safe to call twice, and from a trap.
slurm_stop() {
  if [ -n "${SLURM_CONF:-}" ] && [ ${#slurm_pids[@]} -gt 0 ]; then
    scancel --full --quiet --user=root >/dev/null 2>&1 || true
    slurm_wait_for 15 slurm_queue_empty || true
  fi
  local pid
  for pid in "${slurm_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${slurm_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  slurm_pids=()
}
