#!/usr/bin/env bash
# layersim-sweep's --sshloginfile for real: GNU parallel runs part of the
# sweep here and part through ssh to a private sshd on 127.0.0.1 (its own
# port, host key, client key, authorized keys and ssh_config, all in a
# temporary directory; nothing of the machine's own ssh setup is read or
# written). The job log must show runs both ways, and the tables must equal
# those of the same sweep run here alone. A host that cannot be reached
# takes jobs it never runs: the sweep names them, and --resume runs them.
#   tests/sweep_ssh_test.sh LAYERSIM SOURCE_DIR
set -uo pipefail
layersim=$1
src=$2
sweep=$src/scripts/layersim-sweep
template=$src/worlds/lossy.template
PATH=$PATH:/usr/sbin:/sbin
for tool in python3 parallel sshd ssh ssh-keygen; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing; run scripts/install-deps"; exit 1; }
done
. "$src/tests/sweep/daemons.sh"

work=$(mktemp -d)
# parallel keeps notes of the hosts it has seen in its home directory.
export PARALLEL_HOME=$work/parallel
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The daemon carries this marker (never exported): what still does at the
# end was started by it.
marker="LAYERSIM_TEST_SSHD=$work"
sshd_pid=""
made_privsep=""
finish() {
  [ -n "$sshd_pid" ] && stop_daemon "$sshd_pid"
  local left
  left=$(none_left "$marker") || fail "processes outlived sshd: $left"
  [ -n "$made_privsep" ] && rmdir /run/sshd
  rm -rf "$work"
  [ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
}
trap finish EXIT

# --- The host: sshd on 127.0.0.1, and the client's configuration -------------
read -r port closed_port < <(free_ports 2)
ssh-keygen -q -t ed25519 -N '' -C layersim-test-host -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -C layersim-test-client -f "$work/client_key"
cp "$work/client_key.pub" "$work/authorized_keys"
user=$(id -un)
cat >"$work/sshd_config" <<EOF
ListenAddress 127.0.0.1:$port
HostKey $work/host_key
PidFile $work/sshd.pid
AuthorizedKeysFile $work/authorized_keys
AllowUsers $user
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
UsePAM no
# The keys live under the temporary directory, whose parent is open to all.
StrictModes no
X11Forwarding no
AllowTcpForwarding no
PrintMotd no
LogLevel VERBOSE
EOF
echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$work/host_key.pub")" >"$work/known_hosts"
# "here" is the sshd; "unreachable" a port on which nothing listens.
for host in "here $port" "unreachable $closed_port"; do
  read -r name p <<<"$host"
  cat >>"$work/ssh_config" <<EOF
Host $name
  HostName 127.0.0.1
  Port $p
  User $user
  IdentityFile $work/client_key
  IdentitiesOnly yes
  UserKnownHostsFile $work/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  BatchMode yes
  ConnectTimeout 10
  LogLevel ERROR
EOF
done

sshd=("$(command -v sshd)" -D -e -f "$work/sshd_config")
# Started by root, sshd confines its unprivileged half to /run/sshd, which
# a machine whose own sshd has never run lacks. It then gets one of its
# own in a private mount namespace (each command there execs the next: $!
# is sshd's pid), and the machine's /run stays as it was. In a chroot, whose
# root is no mount point that could be made private, the directory is made
# and removed again at the end.
if [ "$(id -u)" -eq 0 ] && [ ! -d /run/sshd ]; then
  if unshare --mount --propagation private true 2>/dev/null; then
    sshd=(unshare --mount --propagation private sh -c \
      'mount -t tmpfs -o mode=755 tmpfs /run && mkdir -m 755 /run/sshd && exec "$@"' sh "${sshd[@]}")
  else
    mkdir -m 755 /run/sshd && made_privsep=yes
  fi
fi
env "$marker" "${sshd[@]}" 2>"$work/sshd.log" &
sshd_pid=$!
for _ in $(seq 100); do
  grep -q "Server listening on 127.0.0.1 port $port" "$work/sshd.log" && break
  kill -0 "$sshd_pid" 2>/dev/null || break
  sleep 0.1
done
grep -q "Server listening" "$work/sshd.log" || { fail "sshd did not start: $(cat "$work/sshd.log")"; exit 1; }
ssh -F "$work/ssh_config" here true </dev/null 2>"$work/ssh.err" ||
  { fail "ssh to the private sshd failed: $(cat "$work/ssh.err"; tail -n 5 "$work/sshd.log")"; exit 1; }

# --- A sweep here and there, against the same sweep here alone ---------------
grid=(--set loss=0,0.02 --set delay=5 --seeds 1..3 --stop 200000 --layersim "$layersim")
printf ':\n1/ssh -F %s here\n' "$work/ssh_config" >"$work/hosts"
# One run at a time on each side, so that both take some.
"$sweep" "$template" "${grid[@]}" --out "$work/both" --jobs 1 --sshloginfile "$work/hosts" \
  2>"$work/both.err" || fail "the sweep over ssh failed: $(cat "$work/both.err")"
"$sweep" "$template" "${grid[@]}" --out "$work/alone" 2>"$work/alone.err" ||
  fail "the sweep here failed: $(cat "$work/alone.err")"
python3 - "$work/both/joblog" "ssh -F $work/ssh_config here" <<'EOF' || failures=$((failures + 1))
import csv, sys
log = list(csv.DictReader(open(sys.argv[1]), delimiter="\t", quoting=csv.QUOTE_NONE))
hosts = {e["Host"] for e in log}
assert hosts == {":", sys.argv[2]}, f"FAIL: the runs went to {sorted(hosts)}, not both ways"
assert sorted(int(e["Seq"]) for e in log) == list(range(1, 7)), f"FAIL: job log {log}"
assert all(e["Exitval"] == "0" for e in log), f"FAIL: job log {log}"
EOF
# The remote ones really came through this sshd.
sessions=$(grep -c "Starting session: command for $user from 127.0.0.1" "$work/sshd.log")
remote=$(awk -F'\t' 'NR > 1 && $2 != ":"' "$work/both/joblog" | wc -l)
[ "$sessions" -ge "$remote" ] || fail "$remote runs over ssh, but sshd started $sessions sessions"
for table in runs.csv summary.csv; do
  cmp -s "$work/alone/$table" "$work/both/$table" ||
    fail "$table over ssh differs from the sweep here: $(diff "$work/alone/$table" "$work/both/$table" | head -5)"
done

# --- A host that cannot be reached ---------------------------------------------
printf ':\n1/ssh -F %s unreachable\n' "$work/ssh_config" >"$work/hosts"
"$sweep" "$template" "${grid[@]}" --out "$work/dead" --jobs 1 --sshloginfile "$work/hosts" \
  2>"$work/dead.err"
status=$?
[ "$status" -eq 1 ] || fail "a sweep with runs that did not run exits $status"
python3 - "$work/dead/runs.csv" "$work/dead.err" <<'EOF' || failures=$((failures + 1))
import csv, re, sys
rows = list(csv.DictReader(open(sys.argv[1])))
err = open(sys.argv[2]).read()
missing = [r for r in rows if r["status"] == ""]
assert missing, f"FAIL: the unreachable host took no job: {err}"
assert f"6 runs, 0 failed, {len(missing)} not run" in err, f"FAIL: {err}"
for r in rows:
    line = f"layersim-sweep: not run: loss={r['loss']}, delay=5, seed {r['seed']}: ssh to unreachable failed (status 255)\n"
    if r["status"] == "":
        assert line in err, f"FAIL: no line '{line.strip()}' in: {err}"
        assert r["message"] == "not run: ssh to unreachable failed (status 255)", f"FAIL: {r}"
    else:
        assert r["status"] == "0" and line not in err, f"FAIL: {r}, {err}"
assert "--resume" in err, f"FAIL: no word of --resume: {err}"
EOF
# With the host taken out, --resume runs what did not run, and the sweep
# is whole.
printf ':\n' >"$work/hosts"
"$sweep" "$template" "${grid[@]}" --out "$work/dead" --jobs 1 --sshloginfile "$work/hosts" --resume \
  2>"$work/resume.err" || fail "the resumed sweep failed: $(cat "$work/resume.err")"
cmp -s "$work/alone/runs.csv" "$work/dead/runs.csv" || fail "the resumed sweep's runs.csv differs"

[ "$failures" -eq 0 ] && echo "sweep-ssh: runs here and over ssh gave the tables of the sweep here; an unreachable host's runs named"
