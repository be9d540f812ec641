#!/usr/bin/env bash
# Mathis's law on generated dumbbells, where random loss sets the windows:
# two flows at the same loss rate share in the inverse ratio of their round
# trips, and a receiver that acknowledges every second segment cuts a
# flow's rate by the square root of two. Three seeds each, as the guide's
# tables (docs/experiments.md) are made.
#   tests/mathis_test.sh LAYERSIM SOURCE_DIR
set -uo pipefail
layersim=$1
topo=$2/scripts/layersim-topology
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Goodputs of every connection of a run, one line per seed.
goodputs() {  # WORLD
  for seed in 1 2 3; do
    "$layersim" -x -s "$seed" --trace=none --summary-format=json --summary="$work/s.json" \
      "$1" 20000000 >/dev/null 2>"$work/err" || { cat "$work/err"; echo "FAIL: $1 did not run"; exit 1; }
    python3 -c 'import json, sys
print(*(c["goodput_mbps"] for c in json.load(open(sys.argv[1]))["connections"]))' "$work/s.json"
  done
}

# Round trips of 2.2 and 6.2 ms (access delays of 5 and 1000 us).
"$topo" dumbbell --flows 2 --bandwidth 100 --queue 100 --access-delays 5,1000 --loss 0.002 \
  --stop 20000000 >"$work/rtt.world" 2>/dev/null
goodputs "$work/rtt.world" >"$work/rtt"
# Every segment acknowledged, and every second one.
for d in 0 40; do
  "$topo" dumbbell --flows 1 --bandwidth 100 --delay 5000 --queue 100 --loss 0.005 --delack $d \
    --min-rto 200 --stop 20000000 >"$work/d$d.world" 2>/dev/null
  goodputs "$work/d$d.world" >"$work/d$d"
done

python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
rows = lambda name: [list(map(float, l.split())) for l in open(f"{work}/{name}")]
mean = lambda xs: sum(xs) / len(xs)
failed = False
rtt = mean([short / long for short, long in rows("rtt")])
want = 6.2 / 2.2
if abs(rtt / want - 1) > 0.25:
    print(f"FAIL: the short flow gets {rtt:.2f} times the long one's rate, the round trips "
          f"differ {want:.2f} times")
    failed = True
delack = mean([r[0] for r in rows("d40")]) / mean([r[0] for r in rows("d0")])
if abs(delack / 0.5 ** 0.5 - 1) > 0.10:
    print(f"FAIL: delayed acknowledgements give {delack:.3f} of the rate, not about 0.707")
    failed = True
if not failed:
    print(f"mathis: rate ratio {rtt:.2f} for round trips {want:.2f}; delayed ACKs {delack:.3f}")
sys.exit(failed)
PY
