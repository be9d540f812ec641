#!/usr/bin/env bash
# layersim-sweep end to end: a 4 x 3 sweep of worlds/lossy.template against
# the same runs made one by one, the warning when every seed gave the same
# run, an interrupted and resumed sweep, the Slurm script, the plot, a
# bottleneck's queue columns, a dumbbell's table with every figure once, and
# the descriptions refused before anything runs.
#   tests/sweep_test.sh LAYERSIM SOURCE_DIR
set -uo pipefail
layersim=$1
src=$2
sweep=$src/scripts/layersim-sweep
template=$src/worlds/lossy.template
for tool in python3 parallel gnuplot identify xmllint; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing; run scripts/install-deps"; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# parallel keeps notes in its home directory: this test's own.
export PARALLEL_HOME=$work/parallel
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

grid=(--set loss=0,0.01,0.02,0.05 --set delay=5 --seeds 1..3 --stop 200000 --layersim "$layersim")

# --- The sweep on two cores, with its plot and its Slurm script -------------
"$sweep" "$template" "${grid[@]}" --out "$work/a" --jobs 2 --plot 2>"$work/a.err" ||
  fail "the sweep failed: $(cat "$work/a.err")"
# Without loss the lossy world draws no random number: its seeds all gave
# the same run, which is said of that point and of no other.
grep -qF "warning: at loss=0, delay=5, every seed gave the same run" "$work/a.err" ||
  fail "no warning of the seeds' identical runs at loss 0: $(cat "$work/a.err")"
[ "$(grep -c "every seed gave the same run" "$work/a.err")" = 1 ] ||
  fail "identical runs said of a lossy point: $(cat "$work/a.err")"
"$sweep" "$template" "${grid[@]}" --out "$work/slurm" --emit-slurm "$work/array.sh" 2>/dev/null ||
  fail "--emit-slurm failed"

# Every row against the run made by hand, field by field, and goodput
# falling as the loss rises.
python3 - "$work/a" "$layersim" <<'EOF' || failures=$((failures + 1))
import csv, json, os, statistics, subprocess, sys
out, layersim = sys.argv[1], sys.argv[2]
rows = list(csv.DictReader(open(os.path.join(out, "runs.csv"))))
assert len(rows) == 12, f"FAIL: {len(rows)} rows in runs.csv, not 12"
for r in rows:
    assert r["status"] == "0", f"FAIL: run failed: {r}"
    world = os.path.join(out, "worlds", f"loss-{r['loss']}_delay-{r['delay']}.world")
    summary = subprocess.run(
        [layersim, "-x", "-s", r["seed"], "--trace=none", "--summary-format=json",
         "--summary=/dev/stdout", world, "200000"],
        capture_output=True, text=True, check=True).stdout
    conn = json.loads(summary[summary.index("{"):])["connections"][0]
    for k, v in conn.items():
        if k in ("sender", "receiver"):
            continue
        assert float(r["tcp1." + k]) == float(v), f"FAIL: loss {r['loss']} seed {r['seed']}: {k} is {r['tcp1.' + k]}, alone {v}"
means = {}
for r in rows:
    means.setdefault(float(r["loss"]), []).append(float(r["tcp1.goodput_mbps"]))
by_loss = [statistics.fmean(means[k]) for k in sorted(means)]
assert all(a > b for a, b in zip(by_loss, by_loss[1:])), f"FAIL: goodput does not fall: {by_loss}"
agg = list(csv.DictReader(open(os.path.join(out, "summary.csv"))))
assert len(agg) == 4 and all(a["runs"] == "3" for a in agg), f"FAIL: summary.csv: {agg}"
for a in agg:
    xs = means[float(a["loss"])]
    assert abs(float(a["tcp1.goodput_mbps_mean"]) - statistics.fmean(xs)) < 1e-3 * max(1, statistics.fmean(xs))
    # 95% interval of three samples: t(2) = 4.303 standard errors.
    ci = 4.303 * statistics.stdev(xs) / 3 ** 0.5
    assert abs(float(a["tcp1.goodput_mbps_ci95"]) - ci) <= 1e-4 * max(1, ci), f"FAIL: ci95 {a['tcp1.goodput_mbps_ci95']} != {ci}"
# Every mean, deviation and interval is the exact one rounded to three
# decimals more than its runs' values have: no binary noise
# (0.9550300000000002), and a whole number (a byte count) with all its digits.
from decimal import Decimal
for a in agg:
    group = [r for r in rows if r["loss"] == a["loss"]]
    for column, text in a.items():
        stat = column.rsplit("_", 1)[-1]
        if stat not in ("mean", "sd", "ci95") or text == "":
            continue
        xs = [Decimal(r[column[:-len(stat) - 1]]) for r in group]
        places = max(-x.as_tuple().exponent for x in xs) + 3
        exact = {"mean": statistics.mean(xs), "sd": statistics.stdev(xs),
                 "ci95": Decimal("4.303") * statistics.stdev(xs) / Decimal(3).sqrt()}[stat]
        got = Decimal(text)
        assert abs(got - exact) <= Decimal(1).scaleb(-places) / 2, \
            f"FAIL: loss {a['loss']}: {column} is {text}, not {exact}"
        assert -got.as_tuple().exponent <= places, f"FAIL: loss {a['loss']}: {column} is {text}: noise"
        if exact == exact.to_integral_value():
            assert text == str(int(exact)), f"FAIL: loss {a['loss']}: {column} is {text}, not {int(exact)}"
EOF

# The PNG is decoded whole; the SVG is parsed as XML and its size read from
# its view box (ImageMagick reads SVG only through a delegate it merely recommends).
f=$work/a/plot-total_goodput_mbps.png
size=$(identify -format '%w %h' "$f" 2>/dev/null) || size=
read -r w h <<<"${size:-0 0}"
[ "$w" -ge 600 ] && [ "$h" -ge 300 ] || fail "$f is not an image of at least 600 x 300 ($w x $h)"
f=$work/a/plot-total_goodput_mbps.svg
if xmllint --noout "$f" 2>/dev/null && [ "$(xmllint --xpath 'local-name(/*)' "$f")" = svg ]; then
  # A dynamic SVG fills its window (width 100%): its size is the view box's.
  read -r _ _ w h <<<"$(xmllint --xpath 'string(/*/@viewBox)' "$f")"
  [ "${w:-0}" -ge 600 ] 2>/dev/null && [ "${h:-0}" -ge 300 ] 2>/dev/null || fail "$f has a view box of ${w:-?} x ${h:-?}"
else
  fail "$f is not an SVG document"
fi

bash -n "$work/array.sh" || fail "the Slurm script does not parse"
grep -qx '#SBATCH --array=1-12' "$work/array.sh" || fail "the Slurm script does not name 12 tasks"
[ "$(wc -l <"$work/slurm/jobs.txt")" -eq 12 ] || fail "the Slurm job list has not 12 lines"
[ -z "$(ls "$work/slurm/runs")" ] || fail "--emit-slurm ran something"

# --- Interrupted after three runs, then resumed: the same table -----------
setsid "$sweep" "$template" "${grid[@]}" --out "$work/b" --jobs 1 >/dev/null 2>"$work/b.err" &
for _ in $(seq 600); do
  [ "$(ls "$work/b/runs/"*.status 2>/dev/null | wc -l)" -ge 3 ] && break
  sleep 0.05
done
kill -INT -- -$! 2>/dev/null
wait $!
interrupted=$?
[ "$interrupted" -ne 0 ] || fail "an interrupted sweep exits 0"
[ -e "$work/b/runs.csv" ] && fail "an interrupted sweep wrote its table"
"$sweep" "$template" "${grid[@]}" --out "$work/b" --jobs 1 --resume 2>/dev/null ||
  fail "the resumed sweep failed"
cmp -s "$work/a/runs.csv" "$work/b/runs.csv" || fail "resumed runs.csv differs"
cmp -s "$work/a/summary.csv" "$work/b/summary.csv" || fail "resumed summary.csv differs"

# --- A failed run is listed with its status and message -------------------
cat >"$work/flaky" <<EOF
#!/bin/sh
# layersim, but the run with seed 2 fails.
[ "\$3" = 2 ] && { echo "flaky: seed 2 refused" >&2; exit 3; }
exec "$layersim" "\$@"
EOF
chmod +x "$work/flaky"
"$sweep" "$template" --set loss=0.02 --set delay=5 --seeds 3,1..2 --stop 20000 \
  --layersim "$work/flaky" --out "$work/c" 2>/dev/null && fail "a sweep with a failed run exits 0"
python3 - "$work/c/runs.csv" <<'EOF' || failures=$((failures + 1))
import csv, sys
rows = {r["seed"]: r for r in csv.DictReader(open(sys.argv[1]))}
assert list(rows) == ["3", "1", "2"], f"FAIL: seeds {list(rows)}, not 3, 1, 2 as given"
assert rows["2"]["status"] == "3" and rows["2"]["message"] == "flaky: seed 2 refused", f"FAIL: {rows['2']}"
assert rows["1"]["status"] == "0" and rows["1"]["tcp1.goodput_mbps"], f"FAIL: {rows['1']}"
EOF

# --- A bottleneck's queue: its columns and a plot of one of them ----------
# A smaller buffer drops more and keeps the line busy less of the time.
"$sweep" "$src/worlds/bottleneck.template" --set queue=1,20 --set bandwidth=10 --seeds 1 \
  --stop 500000 --out "$work/q" --plot --metric link1.phy1.utilisation --layersim "$layersim" \
  2>"$work/q.err" || fail "the bottleneck sweep failed: $(cat "$work/q.err")"
[ -s "$work/q/plot-link1.phy1.utilisation.png" ] || fail "no plot of link1.phy1.utilisation"
python3 - "$work/q/runs.csv" <<'EOF' || failures=$((failures + 1))
import csv, sys
rows = {r["queue"]: r for r in csv.DictReader(open(sys.argv[1]))}
small, large = rows["1"], rows["20"]
for k in ("sent", "dropped", "damaged", "max_queue", "mean_queue", "utilisation"):
    assert f"link1.phy1.{k}" in small and f"link1.phy2.{k}" in small, f"FAIL: no link1.*.{k} column"
assert int(small["link1.phy1.max_queue"]) == 1 and int(large["link1.phy1.max_queue"]) == 20, \
    f"FAIL: largest queues {small['link1.phy1.max_queue']}, {large['link1.phy1.max_queue']}"
assert int(small["link1.phy1.dropped"]) > int(large["link1.phy1.dropped"]) > 0, "FAIL: drops"
assert float(small["link1.phy1.utilisation"]) < float(large["link1.phy1.utilisation"]) <= 1, "FAIL: busy"
EOF

# Runs a description that must be refused before anything runs.
check_refused() {
  local expect=$1
  shift
  rm -rf "$work/d"
  if "$sweep" "$@" --stop 1000 --out "$work/d" --layersim "$layersim" 2>"$work/d.err"; then
    fail "accepted: $*"
  fi
  grep -qF -- "$expect" "$work/d.err" || fail "for $*: expected '$expect', got '$(cat "$work/d.err")'"
  [ -z "$(ls "$work/d/runs" 2>/dev/null)" ] || fail "ran something for: $*"
}

# --- A dumbbell of four flows: a row per run with every figure once -------
# Runs without a loss model are all alike, whatever the seed, and the sweep
# says so; those with one differ.
"$src/scripts/layersim-topology" dumbbell --flows 4 --queue '{queue}' --loss '{loss}' \
  --stop 300000 >"$work/dumbbell.template" 2>/dev/null
"$sweep" "$work/dumbbell.template" --set queue=10,25 --set loss=0,0.001 --seeds 1..2 \
  --stop 300000 --out "$work/e" --plot --metric jain_fairness --layersim "$layersim" \
  2>"$work/e.err" || fail "the dumbbell sweep failed: $(cat "$work/e.err")"
python3 - "$work/e" "$layersim" "$work/e.err" <<'EOF' || failures=$((failures + 1))
import csv, json, os, subprocess, sys
from decimal import Decimal
out, layersim, err = sys.argv[1], sys.argv[2], open(sys.argv[3]).read()
rows = list(csv.DictReader(open(os.path.join(out, "runs.csv"))))
assert len(rows) == 8, f"FAIL: {len(rows)} rows in runs.csv, not one per run"
header = list(rows[0])
assert len(set(header)) == len(header), "FAIL: a column twice"
for r in rows:
    world = os.path.join(out, "worlds", f"queue-{r['queue']}_loss-{r['loss']}.world")
    text = subprocess.run([layersim, "-x", "-s", r["seed"], "--trace=none", "--summary-format=json",
                           "--summary=/dev/stdout", world, "300000"],
                          capture_output=True, text=True, check=True).stdout
    s = json.loads(text[text.index("{"):], parse_float=Decimal)
    # Each scalar of the summary, found by hand, has its column.
    want = {"stop_time_us": s["stop_time_us"], "end_time_us": s["end_time_us"],
            "jain_fairness": s["jain_fairness"]}
    for c in s["connections"]:
        want.update({f"{c['sender']}.{k}": v for k, v in c.items() if k != "sender"})
    for l in s["links"]:
        want.update({f"{l['name']}.{k}": v for k, v in l.items() if k not in ("name", "directions")})
        for d in l["directions"]:
            want.update({f"{l['name']}.{d['from']}.{k}": v for k, v in d.items() if k != "from"})
    for ro in s["routers"]:
        want.update({f"{ro['name']}.{k}": v for k, v in ro.items() if k != "name"})
    where = f"queue {r['queue']} loss {r['loss']} seed {r['seed']}"
    for k, v in want.items():
        got = r.get(k)
        assert got is not None, f"FAIL: {where}: no column {k}"
        # A bandwidth written with 17 digits shows its binary noise, which the table leaves out.
        assert (Decimal(got) == Decimal(format(v, ".15g"))) if isinstance(v, (int, Decimal)) else got == v, \
            f"FAIL: {where}: {k} is {got}, alone {v}"
    delivered = sum(c["bytes_delivered"] for c in s["connections"])
    totals = {"total_goodput_mbps": round(Decimal(delivered * 8) / s["end_time_us"], 6),
              "total_retransmissions": sum(c["retransmissions"] for c in s["connections"]),
              "total_timeouts": sum(c["timeouts"] for c in s["connections"]),
              "total_dropped": sum(d["dropped"] for l in s["links"] for d in l["directions"]),
              "busiest_utilisation": max(d["utilisation"] for l in s["links"] for d in l["directions"])}
    for k, v in totals.items():
        assert Decimal(r[k]) == v, f"FAIL: {where}: {k} is {r[k]}, not {v}"
    assert r["busiest_direction"] == "bottleneck.r1", f"FAIL: {where}: busiest {r['busiest_direction']}"
    extra = set(header) - set(want) - set(totals) - {"queue", "loss", "seed", "status", "message", "busiest_direction"}
    assert not extra, f"FAIL: columns that are no field of the summary: {sorted(extra)}"
def run(queue, loss, seed):
    return [v for k, v in next(r for r in rows if (r["queue"], r["loss"], r["seed"]) == (queue, loss, seed)).items()
            if k != "seed"]
for q in ("10", "25"):
    assert run(q, "0", "1") == run(q, "0", "2"), f"FAIL: queue {q}: seeds differ without a loss model"
    assert run(q, "0.001", "1") != run(q, "0.001", "2"), f"FAIL: queue {q}: seeds alike with a loss model"
warning = "layersim-sweep: warning: at queue=10, loss=0; queue=25, loss=0, every seed gave the same run"
assert warning in err, f"FAIL: no warning of the seeds that gave one run: {err}"
agg = list(csv.DictReader(open(os.path.join(out, "summary.csv"))))
assert [(a["queue"], a["loss"], a["runs"]) for a in agg] == \
    [("10", "0", "2"), ("10", "0.001", "2"), ("25", "0", "2"), ("25", "0.001", "2")], f"FAIL: {agg}"
# The plot of a field of the run: a curve per loss, not per connection.
series = open(os.path.join(out, "plot.dat")).read().count("# loss=")
assert series == 2, f"FAIL: {series} curves for jain_fairness, not one per loss"
EOF
[ -s "$work/e/plot-jain_fairness.png" ] || fail "no plot of jain_fairness"
# A connection's field names one of four: refused, with where it is.
check_refused "--metric goodput_mbps: no such field (it is a field of 4 objects: name one)" \
  "$work/dumbbell.template" --set queue=10 --set loss=0 --seeds 1 --metric goodput_mbps
grep -qF "per link direction, LINK.FROM.FIELD (bottleneck.r1, bottleneck.r2, link1.phy1, ..., link8.r2, link8.phy8; 18 in all): sent, dropped," "$work/d.err" ||
  fail "the directions are not listed once: $(cat "$work/d.err")"
# In a world of one connection its field is enough.
"$sweep" "$template" --set loss=0.01 --set delay=5 --seeds 1 --stop 20000 --out "$work/f" \
  --plot --metric goodput_mbps --layersim "$layersim" 2>"$work/f.err" &&
  [ -s "$work/f/plot-tcp1.goodput_mbps.png" ] || fail "--metric goodput_mbps of one connection: $(cat "$work/f.err")"
# Flows that open after time 0 (a start jitter) still have their fields, the
# totals too, and the seeds give runs that differ.
"$src/scripts/layersim-topology" dumbbell --flows 2 --queue '{queue}' --start-jitter 2000 \
  --stop 100000 >"$work/jitter.template" 2>/dev/null
"$sweep" "$work/jitter.template" --set queue=10 --seeds 1..3 --stop 100000 --out "$work/j" \
  --plot --metric jain_fairness --layersim "$layersim" 2>"$work/j.err" ||
  fail "--metric jain_fairness with a start jitter: $(cat "$work/j.err")"
! grep -q "every seed gave the same run" "$work/j.err" ||
  fail "a start jitter gave the same run for every seed: $(cat "$work/j.err")"

# --- Bad descriptions are refused before anything runs --------------------
check_refused "line 28: placeholder {delay} has no --set" "$template" --set loss=0 --seeds 1..2
check_refused "--set x: the template has no {x}" "$template" --set loss=0 --set delay=5 --set x=1 --seeds 1..2
check_refused "--set loss has no values: the grid is empty" "$template" --set loss= --set delay=5 --seeds 1..2
check_refused "--seeds 3..1: the range 3..1 is empty" "$template" --set loss=0 --set delay=5 --seeds 3..1
check_refused "--seeds 1..3,2: seed 2 is given twice" "$template" --set loss=0 --set delay=5 --seeds 1..3,2
check_refused "--seeds 1,,2: expected a seed" "$template" --set loss=0 --set delay=5 --seeds 1,,2
# A field no run would have, named before anything runs, with the closest
# names and those there are: a link's queue only for links with a bandwidth.
#   metric | the closest names, in order (none: no line of them)
while IFS='|' read -r metric closest; do
  check_refused "--metric $metric: no such field" \
    "$template" --set loss=0 --set delay=5 --seeds 1 --plot --metric "$metric"
  if [ -n "$closest" ]; then
    grep -qxF "  closest: $closest" "$work/d.err" ||
      fail "--metric $metric: not '$closest' first: $(cat "$work/d.err")"
  else
    ! grep -q "closest:" "$work/d.err" || fail "--metric $metric: far names offered: $(cat "$work/d.err")"
  fi
  grep -qF "per connection, CONN.FIELD (tcp1): bytes_from_app, units_not_handed_over," "$work/d.err" &&
    grep -qF "per link, LINK.FIELD (link1): frames_carried, frames_damaged" "$work/d.err" ||
    fail "--metric $metric: the fields are not listed by group: $(cat "$work/d.err")"
  ! tail -n +2 "$work/d.err" | grep -q "utilisation\|receiver" ||
    fail "--metric $metric: lists a field this world has not, or a word: $(cat "$work/d.err")"
done <<'EOF'
goodput|total_goodput_mbps, tcp1.goodput_mbps
link1.phy1.utilisation|
retransmits|tcp1.retransmissions, tcp1.retransmissions_fast, total_retransmissions
EOF
check_refused "Error Probability = abc is not a number" "$template" --set loss=0,abc --set delay=5 --seeds 1..2

"$sweep" --help >"$work/help" 2>&1 && grep -q -- "--seeds SEEDS" "$work/help" ||
  fail "--help: $(cat "$work/help")"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "sweep: all checks passed"
