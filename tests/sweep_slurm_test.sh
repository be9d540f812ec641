#!/usr/bin/env bash
# layersim-sweep's Slurm job array on a real cluster: a private one of a
# single node, this machine, started here and stopped at the end (its own
# munged, slurmctld and slurmd; configuration, state, spool, key and
# sockets in a temporary directory, on free loopback ports). The emitted
# array is submitted with sbatch; once it has ended, --collect must give the
# tables of the same sweep run here through GNU parallel, byte for byte,
# tasks that fail included.
#   tests/sweep_slurm_test.sh LAYERSIM SOURCE_DIR
set -uo pipefail
layersim=$1
src=$2
sweep=$src/scripts/layersim-sweep
template=$src/worlds/lossy.template
# The daemons live in sbin, which a user's PATH may lack.
PATH=$PATH:/usr/sbin:/sbin
for tool in python3 parallel munged slurmctld slurmd sbatch squeue scancel sinfo; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing; run scripts/install-deps"; exit 1; }
done

work=$(mktemp -d)
# munged wants every directory above its socket open to all.
chmod 755 "$work"
# parallel, for the sweep here, keeps notes in its home directory.
export PARALLEL_HOME=$work/parallel
conf=$work/slurm.conf
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
. "$src/tests/sweep/daemons.sh"
# Every Slurm command reads this cluster's configuration. It is never
# exported: what carries it in its environment was started by this cluster
# (the daemons, their job steps, the tasks).
slurm() { SLURM_CONF=$conf "$@"; }

# The states of the array's tasks: empty until squeue answers.
job=""
states() { slurm squeue -h -j "$job" -t all -o %T 2>/dev/null; }
final='COMPLETED|FAILED|CANCELLED|TIMEOUT|NODE_FAIL|PREEMPTED|BOOT_FAIL|DEADLINE|OUT_OF_MEMORY'
ended() {
  local s
  s=$(states) && [ -n "$s" ] && ! grep -qvxE "$final" <<<"$s"
}

daemons=()  # in the order they were started
finish() {
  # A task still queued or running goes first, so that no step outlives
  # its slurmd; then the daemons, the last started first.
  if [ -n "$job" ] && ! ended; then
    slurm scancel "$job" 2>/dev/null
    for _ in $(seq 100); do ended && break; sleep 0.1; done
  fi
  for ((i = ${#daemons[@]} - 1; i >= 0; i--)); do stop_daemon "${daemons[i]}"; done
  # Job steps end on their own once their tasks have.
  local left
  left=$(none_left "SLURM_CONF=$conf") || fail "processes outlived the cluster: $left"
  rm -rf "$work"
  [ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
}
trap finish EXIT

show_logs() {
  for f in "$work"/*.log "$work"/*.err; do
    [ -s "$f" ] || continue
    echo "--- ${f##*/}"
    tail -n 15 "$f"
  done
}

# --- The cluster ------------------------------------------------------------
# munge: a key of its own, its socket and pid file beside it.
mkdir -m 700 "$work/munge-key"
head -c 1024 /dev/urandom >"$work/munge-key/key"
chmod 400 "$work/munge-key/key"
munged -F --key-file="$work/munge-key/key" --seed-file="$work/munge-key/seed" \
  --socket="$work/munge.socket" --pid-file="$work/munged.pid" 2>"$work/munged.err" &
daemons+=($!)
for _ in $(seq 100); do
  [ -S "$work/munge.socket" ] && break
  sleep 0.1
done
[ -S "$work/munge.socket" ] || { fail "munged did not start"; show_logs; exit 1; }

# Two free ports on the loopback address, for slurmctld and slurmd.
read -r ctld_port slurmd_port < <(free_ports 2)
# slurmctld insists on running on the host its configuration names; the
# addresses are given, so that no name has to resolve.
node=$(uname -n)
node=${node%%.*}
mkdir "$work/state" "$work/spool"
cat >"$conf" <<EOF
ClusterName=layersim-test
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge.socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
ReturnToService=2
NodeName=$node NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=sweep Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF
# Started as simple commands, so that $! is the daemon itself.
SLURM_CONF=$conf slurmctld -D -i 2>"$work/slurmctld.err" &
daemons+=($!)
SLURM_CONF=$conf slurmd -D -N "$node" 2>"$work/slurmd.err" &
daemons+=($!)
state=""
for _ in $(seq 300); do
  state=$(slurm sinfo -h -n "$node" -o %T 2>/dev/null)
  [ "$state" = idle ] && break
  sleep 0.1
done
[ "$state" = idle ] || { fail "the node is not idle after 30 s (${state:-no answer})"; show_logs; exit 1; }

# --- The sweep, on Slurm and here ---------------------------------------------
# Seed 2147483648 is beyond layersim's seeds: its runs exit 1.
grid=(--set loss=0,0.02 --set delay=5 --seeds 1..2,2147483648 --stop 200000 --layersim "$layersim")
"$sweep" "$template" "${grid[@]}" --out "$work/slurm" --emit-slurm "$work/array.sh" 2>"$work/emit.err" ||
  { fail "--emit-slurm failed: $(cat "$work/emit.err")"; exit 1; }
job=$(cd "$work" && slurm sbatch --parsable "$work/array.sh" 2>"$work/sbatch.err") ||
  { fail "sbatch refused the array: $(cat "$work/sbatch.err")"; show_logs; exit 1; }
job=${job%%;*}
"$sweep" "$template" "${grid[@]}" --out "$work/here" 2>/dev/null
[ $? -eq 1 ] || fail "the sweep here, with failing runs, does not exit 1"

for _ in $(seq 1200); do
  ended && break
  sleep 0.1
done
ended || { fail "the array has not ended after 120 s: $(states | sort | uniq -c | xargs)"; show_logs; exit 1; }
# Slurm saw what the runs did: the two of the bad seed failed.
[ "$(states | sort | uniq -c | xargs)" = "4 COMPLETED 2 FAILED" ] ||
  fail "the tasks ended as $(states | sort | uniq -c | xargs), not 4 COMPLETED 2 FAILED"
# Each task wrote its output where the script says.
[ "$(ls "$work/slurm/runs/" | grep -c "^slurm-${job}_[1-6]\.out$")" -eq 6 ] ||
  fail "not six task outputs in runs/: $(ls "$work/slurm/runs/" | grep slurm- | xargs)"

"$sweep" "$template" "${grid[@]}" --out "$work/slurm" --collect 2>"$work/collect.err"
status=$?
[ "$status" -eq 1 ] || fail "--collect with failed runs exits $status"
grep -q "6 runs, 2 failed, 0 not run" "$work/collect.err" || fail "--collect says: $(cat "$work/collect.err")"
for table in runs.csv summary.csv; do
  cmp -s "$work/here/$table" "$work/slurm/$table" ||
    fail "$table from Slurm differs from the sweep here: $(diff "$work/here/$table" "$work/slurm/$table" | head -5)"
done
python3 - "$work/slurm/runs.csv" "$work/slurm/summary.csv" <<'EOF' || failures=$((failures + 1))
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1])))
got = [(r["loss"], r["seed"], r["status"]) for r in rows]
want = [(l, s, "1" if s == "2147483648" else "0") for l in ("0", "0.02") for s in ("1", "2", "2147483648")]
assert got == want, f"FAIL: runs.csv has {got}, not {want}"
for r in rows:
    if r["status"] == "1":
        assert r["message"] == "layersim: seed '2147483648' is not a whole decimal number", f"FAIL: {r['message']}"
        assert r["tcp1.goodput_mbps"] == "", f"FAIL: a failed run has a goodput: {r}"
    else:
        assert float(r["tcp1.goodput_mbps"]) > 100, f"FAIL: goodput {r['tcp1.goodput_mbps']}"
agg = list(csv.DictReader(open(sys.argv[2])))
assert [(a["loss"], a["runs"]) for a in agg] == [("0", "2"), ("0.02", "2")], f"FAIL: summary.csv {agg}"
EOF

[ "$failures" -eq 0 ] && echo "sweep-slurm: the array on a single-node cluster gave the tables of the sweep here"
