#!/usr/bin/env bash
# layersim-topology end to end: worlds of every shape and of 1 to 1000 flows
# load without a skipped line; short runs carry every flow over its routes
# and fill the bottleneck's queue; the TCP options write the settings they
# name into every host, and --classic the world of before byte for byte;
# the senders get the start jitter and the backlog they are given;
# the timer granularity it picks keeps a full queue from firing timeouts; a
# {name} reaches the world and works as a layersim-sweep template; bad
# values are refused, naming the option.
#   tests/topology_test.sh LAYERSIM SOURCE_DIR
set -uo pipefail
layersim=$1
src=$2
topo=$src/scripts/layersim-topology
for tool in python3 parallel; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing; run scripts/install-deps"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# The checks the Python parts share: each failure said, all counted.
cat >"$work/check.py" <<'EOF'
import sys
bad = 0
def check(ok, message):
    global bad
    if not ok:
        print("FAIL: " + message)
        bad += 1
def done():
    sys.exit(1 if bad else 0)
def written(table):
    """Each case of a table that generate wrote: its arguments, the fields
    after them, the world and standard error. A case not written is a
    failure."""
    for row in open(table).read().splitlines():
        base, args, *fields = row.split("|")
        status, out, err = (open(base + x).read() for x in (".status", ".out", ".err"))
        if status.strip() != "0":
            check(False, f"{args}: not written: {err.strip()}")
            continue
        yield args, fields, out, err
def params_of(out, kind):
    """The param lines of each component of a kind ("tcp", "app") in a
    world, by its number."""
    import re
    found, current = {}, None
    for line in out.splitlines():
        m = re.fullmatch(rf"component {kind}(\d+) \S+ .*", line)
        if m:
            current = found.setdefault(int(m.group(1)), [])
        elif current is not None and line.startswith("param "):
            current.append(line[len("param "):])
        else:
            current = None
    return found
def comments(out):
    """A world's comment lines, joined."""
    return " ".join(l[2:] for l in out.splitlines() if l.startswith("# "))
EOF
export PYTHONPATH="$work${PYTHONPATH:+:$PYTHONPATH}"

# Runs the command once for each line "NAME|ARGUMENTS" of the file $1, all
# in one interpreter (starting one per run would cost more than the runs),
# through the script's own entry point: $work/NAME.out, NAME.err and
# NAME.status, its exit status (an uncaught exception ends a run as it would
# end the interpreter: a traceback and status 1).
topology_many() {
  python3 - "$topo" "$work" "$1" <<'EOF'
import contextlib, runpy, sys, traceback
topo, work, table = sys.argv[1:]
for line in open(table).read().splitlines():
    name, args = line.split("|", 1)
    base = f"{work}/{name}"
    sys.argv = [topo] + args.split()
    status = 0
    with open(base + ".out", "w") as out, open(base + ".err", "w") as err, \
            contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        try:
            runpy.run_path(topo, run_name="__main__")
        except SystemExit as e:
            status = e.code if isinstance(e.code, int) else 1
        except Exception:
            traceback.print_exc()
            status = 1
    open(base + ".status", "w").write(f"{status}\n")
EOF
}

# Writes the worlds of a table of cases "ARGUMENTS|EXPECTED..." (the array
# named $2) as $work/NAME<i>.*, and $work/NAME-cases.txt, a line
# "BASE|ARGUMENTS|EXPECTED..." per case, for a check's written().
generate() {
  local name=$1 i
  local -n cases=$2
  for i in "${!cases[@]}"; do echo "$name$i|${cases[$i]%%|*}"; done >"$work/$name.txt"
  topology_many "$work/$name.txt"
  for i in "${!cases[@]}"; do echo "$work/$name$i|${cases[$i]}"; done >"$work/$name-cases.txt"
}

# --- Every shape and size loads cleanly -----------------------------------
# The 1000 flows have a delay each: the command line in the world's header
# is then far longer than the 1023 characters the reader takes as a line.
# The loads go on in the background while the rest of the test runs; their
# verdicts are read at the end.
loads=(
  "dumbbell --flows 1000 --access-delays $(seq -s, 5 3 3002)"
  "dumbbell --flows 1"
  "dumbbell --flows 2 --access-delays 5,5000"
  "dumbbell --flows 4 --loss 0.01 --start-spread 1000"
  "dumbbell --flows 16 --queue 25"
  "dumbbell --flows 100 --bandwidth 100"
  "chain --hops 1"
  "chain --hops 4"
  "chain --hops 1 --cross"
  "chain --hops 3 --cross"
  "parking-lot --hops 1"
  "parking-lot --hops 60"
  "dumbbell --flows 2 --stop 9223372036854775 --start-spread 4611686018427387"
  "dumbbell --flows 1 --bandwidth 0.000001 --queue 1 --granularity 2000"
  "chain --hops 2 --bandwidth 1e6"
  "dumbbell --flows 4 --classic"
  "parking-lot --hops 2 --tcp reno --iw 4 --min-rto 200 --initial-rto 3000 --max-rto 120000 --window-scale 14 --no-limited-transmit"
  "chain --hops 2 --classic --tcp newreno --min-rto 10 --delack 40"
  "dumbbell --flows 3 --tcp-per-flow cubic,newreno,reno --window-scale 3"
)
load() {
  local label=${1:0:60} world=$2
  "$layersim" -x -s 1 --trace=none "$world" 1000 >"$world.trace" 2>"$world.run-err"
  local status=$?
  [ "$status" -eq 0 ] || echo "FAIL: $label: exit status $status: $(tail -n 2 "$world.run-err")"
  # Taken as written: no value refused or replaced.
  [ "$(grep -cv "^Seed is: 1$" "$world.run-err")" = 0 ] ||
    echo "FAIL: $label: layersim says: $(grep -v "^Seed is: 1$" "$world.run-err" | head -n 3)"
  if grep -q "lines of .* were skipped" "$world.run-err"; then
    echo "FAIL: $label: $(grep "were skipped" "$world.run-err"): $(grep -m 3 "Line " "$world.trace" | tr -s ' ')"
  fi
}
for i in "${!loads[@]}"; do echo "load$i|${loads[$i]}"; done >"$work/loads.txt"
topology_many "$work/loads.txt"
loading=()
for i in "${!loads[@]}"; do
  if [ "$(cat "$work/load$i.status")" = 0 ]; then
    load "${loads[$i]}" "$work/load$i.out" >"$work/load$i.verdict" &
    loading+=($!)
  else
    fail "${loads[$i]:0:60}: not written: $(cat "$work/load$i.err")"
  fi
done

# --- Short runs: every flow delivers, over the routes written -------------
#   arguments | stop (us) | connections, sender->receiver
lot=$(for k in $(seq 0 60); do printf '%d->%d ' $((2 * k + 1)) $((2 * k + 2)); done)
runs=(
  "dumbbell --flows 4 --queue 5|200000|1->2 3->4 5->6 7->8"
  "dumbbell --flows 2 --access-delays 5,2000 --start-spread 20000|200000|1->2 3->4"
  "chain --hops 3 --delay 200|100000|1->2"
  "parking-lot --hops 3 --delay 200 --bandwidth 20|200000|1->2 3->4 5->6 7->8"
  "parking-lot --hops 60 --delay 10 --bandwidth 100|100000|$lot"
)
for i in "${!runs[@]}"; do echo "run$i|${runs[$i]%%|*}"; done >"$work/runs.txt"
topology_many "$work/runs.txt"
: >"$work/summaries.txt"
for i in "${!runs[@]}"; do
  IFS='|' read -r args stop expected <<<"${runs[$i]}"
  if [ "$(cat "$work/run$i.status")" != 0 ]; then
    fail "$args: not written: $(cat "$work/run$i.err")"
  elif "$layersim" -x -s 1 --trace=none --summary-format=json --summary="$work/run$i.json" \
       "$work/run$i.out" "$stop" >/dev/null 2>"$work/run.err"; then
    printf '%s|%s|%s\n' "$work/run$i.json" "$args" "$expected" >>"$work/summaries.txt"
  else
    fail "$args: the run failed: $(tail -n 2 "$work/run.err")"
  fi
done
python3 - "$work/summaries.txt" <<'EOF' || failures=$((failures + 1))
import json, sys
from check import check, done
for row in open(sys.argv[1]).read().splitlines():
    path, args, expected = row.split("|")
    summary, expected = json.load(open(path)), expected.split()
    got = {f"{c['from_node']}->{c['to_node']}": c for c in summary["connections"]}
    check(sorted(got) == sorted(expected), f"{args}: connections {sorted(got)}, not {sorted(expected)}")
    idle = [k for k, c in got.items() if not c["bytes_delivered"] > 0]
    check(not idle, f"{args}: nothing delivered on {idle}")
    # Acknowledgements find their way back: each sender measured a round trip.
    deaf = [k for k, c in got.items() if not c["srtt_us"] > 0]
    check(not deaf, f"{args}: no round trip measured on {deaf}")
    # No router lacks a route or sees a frame go round in circles.
    for r in summary["routers"]:
        check(r["forwarded"] > 0 and r["dropped_no_route"] == 0 and r["dropped_hop_limit"] == 0,
              f"{args}: router {r}")
    links = {l["name"]: l for l in summary["links"]}
    # The access links have room for a window and more: they never drop.
    for name, l in links.items():
        if name.startswith("link"):
            for d in l["directions"]:
                check(d["dropped"] == 0, f"{args}: {name} dropped frames from {d['from']}")
    if args.startswith("dumbbell") and "--queue 5" in args:
        d = {d["from"]: d for d in links["bottleneck"]["directions"]}["r1"]
        check(d["dropped"] > 0 and d["max_queue"] == 5, f"{args}: the bottleneck from r1: {d}")
done()
EOF

# --- The applications: jitter and backlog ---------------------------------
# The senders' parameters from the stop time on, and the receivers' after
# the name but for the destination: the jitter and the backlog follow the
# stop time only when they change something, so that --classic still
# writes the worlds of before.
#   arguments | sender's last params | receiver's params
app_cases=(
  "dumbbell --flows 2|4000000 0 1|155.52 0 0"
  "dumbbell --flows 2 --no-backlogged|4000000|155.52 0 0"
  "dumbbell --flows 2 --classic|4000000|155.52 0 0"
  "dumbbell --flows 2 --classic --backlogged|4000000 0 1|155.52 0 0"
  "dumbbell --flows 2 --classic --start-jitter 250.5|4000000 250.5 0|155.52 0 0"
  "chain --hops 2 --start-jitter {j} --stop 1s|1000000 {j} 1|155.52 0 0"
)
generate app app_cases
python3 - "$work/app-cases.txt" <<'EOF' || failures=$((failures + 1))
import sys
from check import check, done, written, params_of
for args, (sender, receiver), out, _ in written(sys.argv[1]):
    apps = params_of(out, "app")
    senders = {" ".join(v[5:]) for v in apps.values() if v[4] != "0"}
    receivers = {" ".join(v[1:3] + v[4:]) for v in apps.values() if v[4] == "0"}
    check(senders == {sender}, f"{args}: senders end with {sorted(senders)}, not {sender}")
    check(receivers == {receiver}, f"{args}: receivers {sorted(receivers)}, not {receiver}")
done()
EOF

# --- The hosts' TCP: what each option writes --------------------------------
# Every TCP's param lines after its name, the same in every host; what
# standard error says besides its two notes ("-": nothing); a phrase of the
# world's comments.
# Settings after the window scale that stand at layersim's own default at
# the end are left out, so that --classic's TCP is that of the worlds of
# before. The tick: a hundredth of a floor in ms, within 0.05 to 1 ms; with
# the cap or the floor in ticks, sized to the round trip (queue 100: 1 ms,
# queue 25: 0.5 ms).
#   arguments | params | standard error | comment
tcp_cases=(
  "dumbbell --flows 2|0 512 65535 9 1 0 newreno 10 1000 1000 60000|-|The hosts are the ns-3 peer's (its dumbbell's --info): NewReno with limited transmit; a first window of 10 segments; an acknowledgement for every segment; a timeout of at least 1000 ms, 1000 ms before the first round trip is measured, backing off up to 60000 ms;"
  "dumbbell --flows 2 --classic|0 512 65535 1 1|-|TCP Option Mask (1: fast retransmit and fast recovery), TCP Timer Granularity (ms)."
  "dumbbell --flows 2 --tcp RENO --iw 4 --no-limited-transmit|0 512 65535 1 1 0 reno 4 1000 1000 60000|-|That is the ns-3 peer's hosts (the default) with --tcp reno, --iw 4, --no-limited-transmit."
  "chain --hops 2 --min-rto 200 --initial-rto 3000 --max-rto 120000 --window-scale 14|0 512 65535 9 1 14 newreno 10 200 3000 120000|-|scaled by 2^14"
  "dumbbell --flows 2 --min-rto 10|0 512 65535 9 0.1 0 newreno 10 10 1000 60000|-|TCP timer granularity 0.1 ms."
  "dumbbell --flows 2 --min-rto 2.5|0 512 65535 9 0.05 0 newreno 10 2.5 1000 60000|-|The floor is less than 100 ticks"
  "dumbbell --flows 2 --queue 25 --min-rto 0|0 512 65535 9 0.5 0 newreno 10 0 1000 60000|-|its floor is two ticks"
  "dumbbell --flows 2 --queue 25 --max-rto 0|0 512 65535 9 0.5 0 newreno 10 1000 1000|-|The timeout is at most 128 ticks, 64 ms"
  "dumbbell --flows 2 --delack 40|0 512 65535 9 1 0 newreno 10 1000 1000 60000 40|-|Maximum RTO (ms), Delayed ACK (ms)."
  "dumbbell --flows 2 --classic --delack 40|0 512 65535 1 1 0 reno 0 0 0 0 40|-|That is the classic TCP (--classic) with --delack 40."
  "dumbbell --flows 2 --classic --limited-transmit|0 512 65535 9 1|-|8: limited transmit"
  "dumbbell --flows 2 --tcp Cubic --window-scale 3|0 512 65535 9 1 3 cubic 10 1000 1000 60000|-|CUBIC with limited transmit; a first window of 10 segments;"
  "dumbbell --flows 2 --classic --tcp cubic --no-reno-friendly|0 512 65535 1 1 0 cubic 0 0 0 0 0 0|-|CUBIC without its Reno-friendly region, no limited transmit;"
  "dumbbell --flows 2 --tcp cubic --reno-friendly|0 512 65535 9 1 0 cubic 10 1000 1000 60000|-|CUBIC with limited transmit;"
  "dumbbell --flows 2 --classic --iw 10 --max-rto 60000|0 512 65535 1 1 0 reno 10 0 0 60000|-|a timeout of at least two timer ticks, three ticks before"
  "dumbbell --flows 2 --tcp {cc} --iw {iw} --delack {d} --window-scale {w}|0 512 65535 9 1 {w} {cc} {iw} 1000 1000 60000 {d}|-|congestion control {cc}"
  "dumbbell --flows 2 --queue {q} --classic --granularity 0.25|0 512 65535 1 0.25|-|TCP timer granularity 0.25 ms, as given (--granularity)."
  "dumbbell --flows 2 --max-rto 5 --min-rto 10|0 512 65535 9 0.1 0 newreno 10 10 1000 5|--max-rto 5 is below --min-rto 10: layersim raises the cap to the floor|"
  "dumbbell --flows 1 --queue 200 --min-rto 20 --max-rto 30|0 512 65535 9 0.2 0 newreno 10 20 1000 30|--max-rto 30: the timeout's cap (30 ms) is shorter than the longest round trip (90.875 ms)|"
)
generate tcp tcp_cases
python3 - "$work/tcp-cases.txt" <<'EOF' || failures=$((failures + 1))
import sys
from check import check, done, written, params_of, comments
for args, (params, err, phrase), out, stderr in written(sys.argv[1]):
    tcps = params_of(out, "tcp")
    check(tcps and all(v[0] == f"tcp{k}" for k, v in tcps.items()), f"{args}: TCP names {tcps}")
    got = {" ".join(v[1:]) for v in tcps.values()}
    check(got == {params}, f"{args}: TCP params {sorted(got)}, not {params}")
    # Past the two notes every run writes (the stop time, the tick chosen).
    notes = ("layersim-topology: the flows send until", "layersim-topology: TCP timer granularity")
    said = " ".join(l for l in stderr.splitlines() if not l.startswith(notes))
    check(said == "" if err == "-" else err in said, f"{args}: standard error says '{said}'")
    check(phrase in comments(out), f"{args}: no '{phrase}' in the comments")
done()
EOF

# --tcp-per-flow: each flow's congestion control at both its ends, in the
# order the flows are numbered (a chain's long flow first, then a cross
# flow per hop); the classic TCP's lines grow to carry the word where the
# flow's is not reno, and keep their old length where it is.
#   arguments | the TCPs' words, tcp1 tcp2 ... ("-": no word) | comment
per_flow=(
  "dumbbell --flows 3 --tcp-per-flow cubic,NewReno,reno|cubic cubic newreno newreno reno reno|each flow's congestion control (--tcp-per-flow: flow 1 CUBIC, flow 2 NewReno, flow 3 Reno)"
  "chain --hops 2 --cross --tcp-per-flow newreno,cubic,newreno|newreno newreno cubic cubic newreno newreno|That is the ns-3 peer's hosts (the default) with --tcp-per-flow newreno,cubic,newreno."
  "dumbbell --flows 2 --classic --tcp-per-flow reno,cubic|- - cubic cubic|Congestion control."
  "dumbbell --flows 1 --tcp-per-flow {cc}|{cc} {cc}|flow 1 {cc}"
)
generate perflow per_flow
python3 - "$work/perflow-cases.txt" <<'EOF' || failures=$((failures + 1))
import sys
from check import check, done, written, params_of, comments
for args, (words, phrase), out, _ in written(sys.argv[1]):
    tcps = params_of(out, "tcp")
    # The word is the eighth param line, after the window scale.
    got = " ".join(v[7] if len(v) > 7 else "-" for _, v in sorted(tcps.items()))
    check(got == words, f"{args}: the TCPs' words are '{got}', not '{words}'")
    check(phrase in comments(out), f"{args}: no '{phrase}' in the comments")
done()
EOF

# --classic writes the bundled dumbbells, made before the peer's hosts were
# the default, byte for byte from the command line they record: that line
# names --classic besides.
classic=(
  "dumbbell.world|dumbbell --flows 4 --bandwidth 10 --delay 1000 --queue 25 --stop 4000000 --classic"
  "rtt-unfair.world|dumbbell --flows 2 --bandwidth 10 --delay 1000 --queue 25 --access-delays 5,5600 --loss 0.002 --stop 20000000 --classic"
)
for i in "${!classic[@]}"; do echo "classic$i|${classic[$i]#*|}"; done >"$work/classic.txt"
topology_many "$work/classic.txt"
for i in "${!classic[@]}"; do
  bundled=$src/worlds/${classic[$i]%%|*}
  python3 - "$bundled" "$work/classic$i.out" <<'EOF' || fail "--classic is not $(basename "$bundled")"
import sys
def split(path):
    """The command line the world records, and all that follows it."""
    lines = open(path).read().split("\n")
    start = next(i for i, l in enumerate(lines) if l.startswith("# Written by: "))
    end = next(i for i in range(start + 1, len(lines)) if not lines[i].startswith("#   "))
    return " ".join(l[2:].strip() for l in lines[start:end]), "\n".join(lines[end:])
(line_b, rest_b), (line_c, rest_c) = split(sys.argv[1]), split(sys.argv[2])
assert line_c == line_b + " --classic", f"FAIL: records '{line_c}'"
assert rest_c == rest_b, "FAIL: differs after the command line"
EOF
done

# The delayed acknowledgement goes after "Maximum RTO (ms)". A program that
# has it reports a value it cannot read; one that has not drops the line
# unread. With it, the receiver acknowledges about every second segment.
"$topo" dumbbell --flows 1 --delack 40 >"$work/delack.world"
"$topo" dumbbell --flows 1 >"$work/nodelack.world"
sed '/^param 60000$/{n;s/^param 40$/param soon/}' "$work/delack.world" >"$work/probe.world"
"$layersim" -x -s 1 --trace=none "$work/probe.world" 1000 >/dev/null 2>"$work/probe.err"
if grep -q "Delayed ACK" "$work/probe.err"; then
  for w in delack nodelack; do
    "$layersim" -x -s 1 --trace=none --summary-format=json --summary="$work/$w.json" \
      "$work/$w.world" 200000 >/dev/null 2>"$work/$w.err" || fail "the run of $w.world failed"
  done
  grep -v "^Seed is: 1$" "$work/delack.err" && fail "layersim did not take --delack 40 as written"
  python3 - "$work/delack.json" "$work/nodelack.json" <<'EOF' || failures=$((failures + 1))
import json, sys
def acks(f):
    s = json.load(open(f))
    return {d["from"]: d for l in s["links"] if l["name"] == "bottleneck" for d in l["directions"]}["r2"]["sent"]
delayed, every = acks(sys.argv[1]), acks(sys.argv[2])
assert every > 100 and delayed < 0.75 * every, f"FAIL: {delayed} acknowledgements delayed, {every} not"
EOF
else
  echo "SKIP: this layersim has no \"Delayed ACK (ms)\" parameter: --delack's line is written, not run"
fi

# --- The timer outlasts a full queue --------------------------------------
# One flow into a queue of 200 frames at 10 Mbit/s: its window (128
# segments) never overflows the queue, but the round trip grows to some
# 55 ms. The classic TCP caps its timeout at 128 ticks, far below that at
# the program's default 0.05 ms: with the granularity the command picks no
# timeout fires; with the default tick timeouts fire although no frame was
# lost. The peer's hosts, their timeout in milliseconds on a 1 ms tick,
# fire none either.
"$topo" dumbbell --flows 1 --queue 200 --classic >"$work/picked.world"
"$topo" dumbbell --flows 1 --queue 200 --classic --granularity 0.05 >"$work/fine.world" 2>"$work/fine.err"
"$topo" dumbbell --flows 1 --queue 200 >"$work/peer.world"
grep -q "warning: --granularity 0.05: 128 ticks (6.4 ms) are shorter than the longest round trip" \
  "$work/fine.err" || fail "a granularity too fine for the round trip passes unremarked"
for w in picked fine peer; do
  "$layersim" -x -s 1 --trace=none --summary-format=json --summary="$work/$w.json" \
    "$work/$w.world" 1000000 >/dev/null 2>&1 || fail "the run of $w.world failed"
done
python3 - "$work/picked.json" "$work/fine.json" "$work/peer.json" <<'EOF' || failures=$((failures + 1))
import json, sys
def run(f):
    s = json.load(open(f))
    queue = {d["from"]: d for l in s["links"] if l["name"] == "bottleneck" for d in l["directions"]}["r1"]
    return s["connections"][0], queue
(picked, q1), (fine, q2), (peer, q3) = (run(f) for f in sys.argv[1:])
assert q1["dropped"] == 0 and q1["max_queue"] > 100, f"FAIL: the queue did not fill as meant: {q1}"
assert picked["timeouts"] == 0, f"FAIL: {picked['timeouts']} timeouts with the picked granularity"
assert q2["dropped"] == 0 and fine["timeouts"] > 0, \
    f"FAIL: the default tick gave no spurious timeout ({fine['timeouts']}, {q2}): the check shows nothing"
assert q3["max_queue"] > 100 and peer["timeouts"] == 0, \
    f"FAIL: the peer's hosts: {peer['timeouts']} timeouts, queue {q3}"
EOF

# --- Placeholders: passed through, and a sweep template -------------------
if "$topo" dumbbell --flows 2 --queue '{queue}' --loss '{loss}' \
     --stop '{stop}' >"$work/sweep.template" 2>"$work/t.err"; then
  for line in "param {queue}" "param {loss}" "param {stop}"; do
    grep -qxF "$line" "$work/sweep.template" || fail "no line '$line' in the template"
  done
  if "$src/scripts/layersim-sweep" "$work/sweep.template" --set queue=5,20 --set loss=0 \
       --set stop=100000 --seeds 1..1 --stop 100000 --out "$work/sweep" --layersim "$layersim" \
       2>"$work/sweep.err"; then
    python3 - "$work/sweep/runs.csv" <<'EOF' || failures=$((failures + 1))
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1])))
assert len(rows) == 2, f"FAIL: {len(rows)} rows, not one per point"
for r in rows:
    delivered = [float(v) for k, v in r.items() if k.endswith(".bytes_delivered")]
    assert r["status"] == "0" and len(delivered) == 2 and min(delivered) > 0, f"FAIL: {r}"
    # The queue set for each point is the bottleneck's limit.
    assert int(r["bottleneck.r1.max_queue"]) == int(r["queue"]), \
        f"FAIL: queue={r['queue']}: largest queue {r['bottleneck.r1.max_queue']}"
EOF
  else
    fail "the sweep over the template failed: $(tail -n 3 "$work/sweep.err")"
  fi
else
  fail "the template was not written: $(cat "$work/t.err")"
fi

# --- Bad values are refused, naming the option ----------------------------
#   arguments | what standard error says
refusals=(
  "dumbbell|the following arguments are required: --flows"
  "dumbbell --flows 0|--flows 0: out of range"
  "dumbbell --flows {n}|--flows {n}: the number of flows shapes the network"
  "dumbbell --flows 2 --bandwidth 0|--bandwidth 0: out of range"
  "dumbbell --flows 2 --bandwidth fast|--bandwidth fast: not a number"
  "dumbbell --flows 2 --delay 2147484|--delay 2147484: out of range"
  "dumbbell --flows 2 --queue 0|--queue 0: out of range"
  "dumbbell --flows 2 --queue 1e3|--queue 1e3: not a whole number"
  "dumbbell --flows 2 --loss 1|--loss 1: out of range"
  "dumbbell --flows 2 --loss nan|--loss nan: not a number"
  "dumbbell --flows 3 --access-delays 5,6|--access-delays has 2 values; --flows 3 needs exactly 3"
  "dumbbell --flows 2 --access-delays 5,-1|--access-delays -1: out of range"
  "dumbbell --flows 2 --access-delay 5 --access-delays 5,6|not allowed with argument --access-delay"
  "dumbbell --flows 2 --start-spread {s}|--start-spread {s}: each flow starts at its own multiple"
  "dumbbell --flows 2 --queue {queue} --classic|--queue {queue} is a placeholder, and the TCP timer's granularity depends on it"
  "dumbbell --flows 2 --max-rto 0 --delay {d}|--delay {d} is a placeholder, and the TCP timer's granularity depends on it"
  "dumbbell --flows 2 --max-rto {m}|--max-rto {m} is a placeholder, and the TCP timer's granularity depends on whether the timeout's cap counts ticks"
  "dumbbell --flows 2 --min-rto {m}|--min-rto {m} is a placeholder, and the TCP timer's granularity depends on the timeout's floor"
  "dumbbell --flows 2 --tcp vegas|--tcp vegas: not a congestion control layersim has (reno, newreno or cubic)"
  "dumbbell --flows 2 --tcp|argument --tcp: expected one argument"
  "dumbbell --flows 3 --tcp-per-flow cubic,newreno|--tcp-per-flow has 2 values; the network has 3 flows and needs exactly 3"
  "chain --hops 1 --tcp-per-flow cubic,cubic|--tcp-per-flow has 2 values; the network has 1 flow and needs exactly 1"
  "dumbbell --flows 2 --tcp-per-flow cubic,|--tcp-per-flow : not a congestion control layersim has (reno, newreno or cubic)"
  "dumbbell --flows 2 --tcp newreno --tcp-per-flow cubic,reno|--tcp-per-flow: not allowed with --tcp"
  "dumbbell --flows 2 --tcp-per-flow newreno,reno --no-reno-friendly|--no-reno-friendly: no flow runs cubic"
  "dumbbell --flows 2 --no-reno-friendly|--no-reno-friendly: no flow runs cubic"
  "dumbbell --flows 2 --iw 65536|--iw 65536: out of range (segments, a whole number from 0 to 65535; 0 is one)"
  "dumbbell --flows 2 --iw 2.5|--iw 2.5: not a whole number"
  "dumbbell --flows 2 --iw -1|--iw -1: out of range"
  "dumbbell --flows 2 --delack 500|--delack 500: out of range (milliseconds from 0, every segment acknowledged at once, to below 500)"
  "dumbbell --flows 2 --delack -0.5|--delack -0.5: out of range"
  "dumbbell --flows 2 --min-rto -1|--min-rto -1: out of range (milliseconds from 0 to 2147483; 0 counts timer ticks)"
  "dumbbell --flows 2 --initial-rto 2147483.5|--initial-rto 2147483.5: out of range"
  "dumbbell --flows 2 --max-rto 1s|--max-rto 1s: not a number"
  "dumbbell --flows 2 --window-scale 15|--window-scale 15: out of range (a whole shift from 0 to 14)"
  "dumbbell --flows 2 --window-scale 1.5|--window-scale 1.5: not a whole number"
  "dumbbell --flows 2 --classic=yes|--classic: ignored explicit argument 'yes'"
  "dumbbell --flows 2 --stop 0|--stop 0: out of range"
  "dumbbell --flows 2 --bandwidth 1e-320|--bandwidth 1e-320: out of range (Mbit/s from 0.000001, one bit per second, to 1000000)"
  "dumbbell --flows 2 --bandwidth 9.99e-7 --granularity 1|--bandwidth 9.99e-7: out of range"
  "dumbbell --flows 2 --bandwidth 1000000.0000001|--bandwidth 1000000.0000001: out of range"
  "dumbbell --flows 2 --stop 1e-300|--stop 1e-300: not a whole number (whole microseconds from 1 to 9223372036854775)"
  "dumbbell --flows 2 --stop 9223372036854776|--stop 9223372036854776: out of range"
  "dumbbell --flows 2 --stop 0.5us|--stop 0.5us: not a whole number"
  "dumbbell --flows 2 --stop 4min|--stop 4min: not a number"
  "dumbbell --flows 2 --start-spread 0.5|--start-spread 0.5: not a whole number"
  "dumbbell --flows 2 --start-jitter -1|--start-jitter -1: out of range (microseconds from 0 to 9223372036854775)"
  "dumbbell --flows 2 --start-jitter soon|--start-jitter soon: not a number"
  "dumbbell --flows 3 --start-spread 2000000|--start-spread 2000000: flow 3 would start at 4000000 us, not before --stop 4000000"
  "chain --hops 2 --cross --start-spread 5 --stop 10|--start-spread 5: flow 3 would start at 10 us, not before --stop 10"
  "dumbbell --flows 2 --granularity 3000|--granularity 3000: out of range"
  "chain --hops 61|--hops 61: out of range"
  "parking-lot --hops 2 --cross|unrecognized arguments: --cross"
  "ring --hops 3|invalid choice: 'ring'"
  "dumbbell --flows 2 --qdisc pie|--qdisc pie: not a queue discipline layersim has (droptail, red, codel, fq_codel)"
  "dumbbell --flows 2 --qdisc red --red-min 10 --red-max 10|--red-max 10: not above --red-min 10"
  "dumbbell --flows 2 --red-maxp 1.5|--red-maxp 1.5: out of range (a probability from 0 to 1)"
  "dumbbell --flows 2 --red-wq 0|--red-wq 0: out of range"
  "dumbbell --flows 2 --codel-interval 0|--codel-interval 0: out of range"
)
for i in "${!refusals[@]}"; do echo "refused$i|${refusals[$i]%%|*}"; done >"$work/refusals.txt"
topology_many "$work/refusals.txt"
for i in "${!refusals[@]}"; do
  IFS='|' read -r args expect <<<"${refusals[$i]}"
  status=$(cat "$work/refused$i.status")
  [ "$status" = 1 ] || fail "$args: exit status $status, not 1"
  [ -s "$work/refused$i.out" ] && fail "$args: wrote a world"
  [ "$(wc -l <"$work/refused$i.err")" = 1 ] || fail "$args: not one line: $(head -c 300 "$work/refused$i.err")"
  grep -qF -- "layersim-topology: " "$work/refused$i.err" && grep -qF -- "$expect" "$work/refused$i.err" ||
    fail "$args: expected '$expect', got '$(cat "$work/refused$i.err")'"
done
# And from the command itself, as a shell sees it.
"$topo" dumbbell --flows 2 --queue 0 >"$work/r.out" 2>"$work/r.err"
status=$?
[ "$status" -eq 1 ] && [ ! -s "$work/r.out" ] &&
  [ "$(cat "$work/r.err")" = "layersim-topology: --queue 0: out of range (frames waiting, a whole number from 1 to 1000000)" ] ||
  fail "the command refused --queue 0 with status $status and '$(cat "$work/r.err")'"

# --- The bottleneck's queue discipline -------------------------------------
# Without a queue option the world is as before; with one, the bottleneck
# links (only) name the discipline and all its settings, which a run takes
# without a complaint and reports in its summary.
"$topo" dumbbell --flows 2 >"$work/plain.world" 2>/dev/null
"$topo" dumbbell --flows 2 --qdisc droptail >"$work/dt.world" 2>/dev/null
diff <(grep -v '^#' "$work/plain.world") <(grep -v '^#' "$work/dt.world") >"$work/dt.diff"
[ "$(grep -c '^> param' "$work/dt.diff")" = 7 ] && [ "$(grep -c '^<' "$work/dt.diff")" = 0 ] ||
  fail "--qdisc droptail did not add the bottleneck's seven lines: $(head -c 300 "$work/dt.diff")"
grep -q "^param droptail" "$work/plain.world" && fail "a world without queue options names a discipline"
#   arguments | the bottleneck's lines after its queue limit | the summary's discipline
qdiscs=(
  "dumbbell --flows 2 --qdisc CoDel --codel-target 2500|codel 5 15 0.1 0.002 2500 100000|codel"
  "dumbbell --flows 2 --qdisc red --red-min 3 --red-max 9 --red-maxp 0.2 --red-wq 0.01|red 3 9 0.2 0.01 5000 100000|red"
  "chain --hops 2 --qdisc fq_codel --codel-interval 50000|fq_codel 5 15 0.1 0.002 5000 50000|fq_codel"
)
for row in "${qdiscs[@]}"; do
  IFS='|' read -r args lines word <<<"$row"
  "$topo" $args --stop 300ms >"$work/q.world" 2>/dev/null || { fail "$args: refused"; continue; }
  got=$(awk '/^component/ { link = ($3 == "LINK_TYPE") ? $2 : ""; n = 0; next }
             link != "" && /^param/ { if (++n > 5) v[link] = v[link] " " $2 }
             END { for (l in v) print l ":" v[l] }' "$work/q.world" | sort)
  want=$(grep -o '^component \(bottleneck\|hop[0-9]*\) LINK_TYPE' "$work/q.world" |
         awk -v l="$lines" '{ print $2 ": " l }' | sort)
  [ -n "$want" ] && [ "$got" = "$want" ] || fail "$args: the links' settings after the limit: '$got', not '$want'"
  "$layersim" -x -s 3 --trace=none --summary-format=json --summary="$work/q.json" "$work/q.world" 300000 \
    >/dev/null 2>"$work/q.err" || fail "$args: the run failed"
  grep -v '^Seed is: ' "$work/q.err" && fail "$args: the run complained"
  python3 - "$work/q.json" "$word" "$args" <<'EOF2' || failures=$((failures + 1))
import json, sys
from check import check, done
s = json.load(open(sys.argv[1]))
for l in s["links"]:
    want = sys.argv[2] if l["name"] in ("bottleneck",) or l["name"].startswith("hop") else "droptail"
    for d in l["directions"]:
        check(d["queue_discipline"] == want, f"{sys.argv[3]}: {l['name']} from {d['from']}: {d['queue_discipline']}")
done()
EOF2
done

# --- What it chose, on standard error; --stop with a unit -----------------
#   arguments | the applications' stop time in the world | what standard error says
choices=(
  "dumbbell --flows 1 --stop 20s|20000000|the flows send until 20000000 us (20 s), as given (--stop)"
  "chain --hops 1 --stop 1.5ms|1500|the flows send until 1500 us (0.0015 s), as given (--stop)"
  "chain --hops 1|4000000|the flows send until 4000000 us (4 s), the default (--stop to change it)"
)
for row in "${choices[@]}"; do
  IFS='|' read -r args stop said <<<"$row"
  "$topo" $args >"$work/choice.world" 2>"$work/choice.err"
  grep -qx "param $stop" "$work/choice.world" || fail "$args: no application stops at $stop us"
  grep -qF -- "layersim-topology: $said; run layersim to the same time: layersim -x -s SEED WORLD $stop" \
    "$work/choice.err" || fail "$args: standard error says '$(cat "$work/choice.err")'"
  grep -q "^layersim-topology: TCP timer granularity [0-9.]* ms\. The timeout" \
    "$work/choice.err" || fail "$args: the granularity is not explained: '$(cat "$work/choice.err")'"
done

# --- The loads' verdicts ----------------------------------------------------
for pid in "${loading[@]}"; do
  wait "$pid"
done
for verdict in "$work"/load*.verdict; do
  [ -s "$verdict" ] && { cat "$verdict"; failures=$((failures + 1)); }
done

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "topology: all checks passed"
