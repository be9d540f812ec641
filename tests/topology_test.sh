#!/usr/bin/env bash
# layersim-topology end to end: worlds of every shape and of 1 to 1000 flows
# load without a skipped line; short runs carry every flow over its routes
# and fill the bottleneck's queue; the timer granularity it picks keeps a
# full queue from firing timeouts; a {name} reaches the world and works as
# a layersim-sweep template; bad values are refused, naming the option.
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
bad = 0
def check(ok, message):
    global bad
    if not ok:
        print("FAIL: " + message)
        bad += 1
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
sys.exit(1 if bad else 0)
EOF

# --- The timer outlasts a full queue --------------------------------------
# One flow into a queue of 200 frames at 10 Mbit/s: its window (128
# segments) never overflows the queue, but the round trip grows to some
# 55 ms, far beyond 128 ticks of the program's default 0.05 ms. With the
# granularity the command picks no timeout fires; with the default tick
# timeouts fire although no frame was lost.
"$topo" dumbbell --flows 1 --queue 200 >"$work/picked.world"
"$topo" dumbbell --flows 1 --queue 200 --granularity 0.05 >"$work/fine.world" 2>"$work/fine.err"
grep -q "warning: --granularity 0.05: 128 ticks (6.4 ms) are shorter than the longest round trip" \
  "$work/fine.err" || fail "a granularity too fine for the round trip passes unremarked"
for w in picked fine; do
  "$layersim" -x -s 1 --trace=none --summary-format=json --summary="$work/$w.json" \
    "$work/$w.world" 1000000 >/dev/null 2>&1 || fail "the run of $w.world failed"
done
python3 - "$work/picked.json" "$work/fine.json" <<'EOF' || failures=$((failures + 1))
import json, sys
def run(f):
    s = json.load(open(f))
    queue = {d["from"]: d for l in s["links"] if l["name"] == "bottleneck" for d in l["directions"]}["r1"]
    return s["connections"][0], queue
(picked, q1), (fine, q2) = run(sys.argv[1]), run(sys.argv[2])
assert q1["dropped"] == 0 and q1["max_queue"] > 100, f"FAIL: the queue did not fill as meant: {q1}"
assert picked["timeouts"] == 0, f"FAIL: {picked['timeouts']} timeouts with the picked granularity"
assert q2["dropped"] == 0 and fine["timeouts"] > 0, \
    f"FAIL: the default tick gave no spurious timeout ({fine['timeouts']}, {q2}): the check shows nothing"
EOF

# --- Placeholders: passed through, and a sweep template -------------------
if "$topo" dumbbell --flows 2 --queue '{queue}' --loss '{loss}' --granularity 1 \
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
assert len(rows) == 4, f"FAIL: {len(rows)} rows, not 2 points x 2 connections"
for r in rows:
    assert r["status"] == "0" and float(r["bytes_delivered"]) > 0, f"FAIL: {r}"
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
  "dumbbell --flows 2 --queue {queue}|--queue {queue} is a placeholder, and the TCP timer's granularity depends on it"
  "dumbbell --flows 2 --stop 0|--stop 0: out of range"
  "dumbbell --flows 2 --bandwidth 1e-320|--bandwidth 1e-320: out of range (Mbit/s from 0.000001, one bit per second, to 1000000)"
  "dumbbell --flows 2 --bandwidth 9.99e-7 --granularity 1|--bandwidth 9.99e-7: out of range"
  "dumbbell --flows 2 --bandwidth 1000000.0000001|--bandwidth 1000000.0000001: out of range"
  "dumbbell --flows 2 --stop 1e-300|--stop 1e-300: not a whole number (whole microseconds from 1 to 9223372036854775)"
  "dumbbell --flows 2 --stop 9223372036854776|--stop 9223372036854776: out of range"
  "dumbbell --flows 2 --stop 0.5us|--stop 0.5us: not a whole number"
  "dumbbell --flows 2 --stop 4min|--stop 4min: not a number"
  "dumbbell --flows 2 --start-spread 0.5|--start-spread 0.5: not a whole number"
  "dumbbell --flows 3 --start-spread 2000000|--start-spread 2000000: flow 3 would start at 4000000 us, not before --stop 4000000"
  "chain --hops 2 --cross --start-spread 5 --stop 10|--start-spread 5: flow 3 would start at 10 us, not before --stop 10"
  "dumbbell --flows 2 --granularity 3000|--granularity 3000: out of range"
  "chain --hops 61|--hops 61: out of range"
  "parking-lot --hops 2 --cross|unrecognized arguments: --cross"
  "ring --hops 3|invalid choice: 'ring'"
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
  grep -q "^layersim-topology: TCP timer granularity [0-9.]* ms\. The timeout is at most 128 ticks" \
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
