#!/usr/bin/env bash
# layersim-sweep end to end: a 4 x 3 sweep of worlds/lossy.template against
# the same runs made one by one, the warning when every seed gave the same
# run, an interrupted and resumed sweep, the Slurm script, the plot, a
# bottleneck's queue columns, and the descriptions refused before anything
# runs.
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
grep -qF "warning: at loss=0, delay=5 every seed gave the same run" "$work/a.err" ||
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
        assert float(r[k]) == float(v), f"FAIL: loss {r['loss']} seed {r['seed']}: {k} is {r[k]}, alone {v}"
means = {}
for r in rows:
    means.setdefault(float(r["loss"]), []).append(float(r["goodput_mbps"]))
by_loss = [statistics.fmean(means[k]) for k in sorted(means)]
assert all(a > b for a, b in zip(by_loss, by_loss[1:])), f"FAIL: goodput does not fall: {by_loss}"
agg = list(csv.DictReader(open(os.path.join(out, "summary.csv"))))
assert len(agg) == 4 and all(a["runs"] == "3" for a in agg), f"FAIL: summary.csv: {agg}"
for a in agg:
    xs = means[float(a["loss"])]
    assert abs(float(a["goodput_mbps_mean"]) - statistics.fmean(xs)) < 1e-3 * max(1, statistics.fmean(xs))
    # 95% interval of three samples: t(2) = 4.303 standard errors.
    ci = 4.303 * statistics.stdev(xs) / 3 ** 0.5
    assert abs(float(a["goodput_mbps_ci95"]) - ci) <= 1e-4 * max(1, ci), f"FAIL: ci95 {a['goodput_mbps_ci95']} != {ci}"
# Every mean reads back as exactly the mean of its runs' values, and a
# whole number (a byte count) is written with all its digits.
for a in agg:
    group = [r for r in rows if r["loss"] == a["loss"]]
    for column, text in a.items():
        if not column.endswith("_mean") or text == "":
            continue
        mean = statistics.fmean(float(r[column[:-5]]) for r in group)
        assert float(text) == mean, f"FAIL: loss {a['loss']}: {column} is {text}, not {mean!r}"
        if mean.is_integer():
            assert text == str(int(mean)), f"FAIL: loss {a['loss']}: {column} is {text}, not {int(mean)}"
EOF

# The PNG is decoded whole; the SVG is parsed as XML and its size read from
# its view box (ImageMagick reads SVG only through a delegate it merely recommends).
f=$work/a/plot-goodput_mbps.png
size=$(identify -format '%w %h' "$f" 2>/dev/null) || size=
read -r w h <<<"${size:-0 0}"
[ "$w" -ge 600 ] && [ "$h" -ge 300 ] || fail "$f is not an image of at least 600 x 300 ($w x $h)"
f=$work/a/plot-goodput_mbps.svg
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
assert rows["1"]["status"] == "0" and rows["1"]["goodput_mbps"], f"FAIL: {rows['1']}"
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

# --- Bad descriptions are refused before anything runs --------------------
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
check_refused "line 28: placeholder {delay} has no --set" "$template" --set loss=0 --seeds 1..2
check_refused "--set x: the template has no {x}" "$template" --set loss=0 --set delay=5 --set x=1 --seeds 1..2
check_refused "--set loss has no values: the grid is empty" "$template" --set loss= --set delay=5 --seeds 1..2
check_refused "--seeds 3..1: the range 3..1 is empty" "$template" --set loss=0 --set delay=5 --seeds 3..1
check_refused "--seeds 1..3,2: seed 2 is given twice" "$template" --set loss=0 --set delay=5 --seeds 1..3,2
check_refused "--seeds 1,,2: expected a seed" "$template" --set loss=0 --set delay=5 --seeds 1,,2
# A field no run would have, named before anything runs, with those there
# are: a link's queue only for links with a bandwidth.
for metric in goodput link1.phy1.utilisation; do
  check_refused "--metric $metric: no such field; the fields are bytes_from_app," \
    "$template" --set loss=0 --set delay=5 --seeds 1 --plot --metric "$metric"
  grep -qF ", goodput_mbps, " "$work/d.err" && grep -qF ", link1.frames_carried, " "$work/d.err" ||
    fail "--metric $metric: the fields are not listed: $(cat "$work/d.err")"
done
check_refused "Error Probability = abc is not a number" "$template" --set loss=0,abc --set delay=5 --seeds 1..2

"$sweep" --help >"$work/help" 2>&1 && grep -q -- "--seeds SEEDS" "$work/help" ||
  fail "--help: $(cat "$work/help")"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "sweep: all checks passed"
