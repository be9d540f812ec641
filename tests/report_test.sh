#!/usr/bin/env bash
# layersim-plot --html in a headless Chromium: the report of a 5-flow
# dumbbell run loads from one file with the network cut off, writes no
# error to the console, and draws the summary's own numbers; its
# screenshot decodes. A report asked of a run without a JSON summary is
# refused.
#   tests/report_test.sh LAYERSIM SOURCE_DIR
set -uo pipefail
bin=$1
src=$2
plot=$src/scripts/layersim-plot
for cmd in chromium python3 identify; do
  command -v "$cmd" >/dev/null 2>&1 || { echo "FAIL: $cmd is missing; run scripts/install-deps"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# Chromium keeps its profile in HOME: this test's own. No name resolves, so
# a page that fetched anything would show it.
browser() {
  HOME=$work/home timeout 120 chromium --headless --no-sandbox --disable-gpu --no-first-run \
    --enable-logging=stderr --v=0 --virtual-time-budget=5000 \
    --host-resolver-rules="MAP * ~NOTFOUND" "$@"
}

mkdir "$work/run"
"$src/scripts/layersim-topology" dumbbell --flows 5 --queue 15 --stop 1000000 >"$work/d5.world" 2>/dev/null
"$bin" -x -s 3 --trace=none --summary-format=json --summary="$work/run/run.json" \
  --series "$work/run/series.csv" --interval 50 "$work/d5.world" 1000000 >/dev/null 2>&1 ||
  { echo "FAIL: layersim did not run"; exit 1; }
"$plot" --html "$work/report.html" "$work/run" >/dev/null 2>"$work/err" ||
  { echo "FAIL: layersim-plot --html: $(cat "$work/err")"; exit 1; }

# One file: nothing it loads from elsewhere (the SVG namespace is a name,
# not a fetch).
grep -Eo '(src|href)=["'"'"'][^"'"'"']*|url\([^#)][^)]*|https?://[^"'"'"' <]*' "$work/report.html" |
  grep -v '^http://www.w3.org/2000/svg$' >"$work/refs"
[ ! -s "$work/refs" ] || fail "the report refers to other files: $(head -3 "$work/refs")"

browser --dump-dom "file://$work/report.html" >"$work/dom.html" 2>"$work/console"
grep -E ':CONSOLE:|Uncaught' "$work/console" && fail "the page wrote to the console"
python3 - "$work/dom.html" "$work/run/run.json" "$work/run/series.csv" <<'PYEOF' || failed=1
import csv, json, re, sys
dom, summary = open(sys.argv[1]).read(), json.load(open(sys.argv[2]))
assert 'data-ready="1"' in dom, "FAIL: the page's script did not run to its end"
# A bar per connection, with the summary's goodput.
bars = dict(re.findall(r'<rect[^>]*class="bar"[^>]*data-label="([^"]*)"[^>]*data-value="([^"]*)"', dom))
want = {c["sender"]: c["goodput_mbps"] for c in summary["connections"]}
assert set(bars) == set(want), f"FAIL: bars for {sorted(bars)}, connections {sorted(want)}"
for k, v in want.items():
    assert float(bars[k]) == v, f"FAIL: {k}'s bar is {bars[k]}, its goodput {v}"
# A line per connection over time, and a point per step of the series.
steps = sum(1 for r in csv.DictReader(open(sys.argv[3]))
            if r["field"] == "goodput_mbps" and r["object"] == "tcp1")
section = dom[dom.index('id="goodput-time"'):dom.index('id="cwnd"')]
lines = re.findall(r'<polyline points="([^"]*)"[^>]*data-name="([^"]*)"', section)
assert sorted(n for _, n in lines) == sorted(want), f"FAIL: goodput lines for {[n for _, n in lines]}"
assert all(len(p.split()) == steps for p, _ in lines), f"FAIL: not {steps} points a line"
# The tables carry the summary's figures.
for c in summary["connections"]:
    row = f"<td>{c['sender']} → {c['receiver']}</td><td>{c['goodput_mbps']:.3f}</td><td>{c['retransmissions']}</td>"
    assert row in dom, f"FAIL: no row {row}"
assert f"<td>Jain's fairness index</td><td>{summary['jain_fairness']}</td>" in dom, "FAIL: Jain's index"
PYEOF
browser --window-size=1100,2400 --screenshot="$work/shot.png" "file://$work/report.html" >/dev/null 2>&1
read -r w h < <(identify -format '%w %h\n' "$work/shot.png" 2>/dev/null) || true
[ "${w:-0}" = 1100 ] && [ "${h:-0}" = 2400 ] || fail "the screenshot is ${w:-?}x${h:-?}"
[ -n "${LAYERSIM_REPORT_SHOT:-}" ] && cp "$work/shot.png" "$LAYERSIM_REPORT_SHOT"

# A sweep's report: its plot's points are summary.csv's means and
# intervals, and the page loads alone as quietly.
PARALLEL_HOME=$work/parallel "$src/scripts/layersim-sweep" "$src/worlds/lossy.template" \
  --set loss=0.01,0.05 --set delay=5 --seeds 1..2 --stop 20000 --out "$work/sweep" \
  --html "$work/sweep.html" --metric tcp1.retransmissions --layersim "$bin" >/dev/null 2>"$work/err" ||
  fail "the sweep with --html: $(cat "$work/err")"
grep -Eo '(src|href)=["'"'"'][^"'"'"']*|url\([^#)][^)]*|https?://[^"'"'"' <]*' "$work/sweep.html" |
  grep -v '^http://www.w3.org/2000/svg$' >"$work/refs"
[ ! -s "$work/refs" ] || fail "the sweep's report refers to other files: $(head -3 "$work/refs")"
browser --dump-dom "file://$work/sweep.html" >"$work/sweep-dom.html" 2>"$work/console"
grep -E ':CONSOLE:|Uncaught' "$work/console" && fail "the sweep's page wrote to the console"
python3 - "$work/sweep-dom.html" "$work/sweep/summary.csv" <<'PYEOF2' || failed=1
import csv, re, sys
dom = open(sys.argv[1]).read()
points = re.findall(r'<g class="point" data-x="([^"]*)" data-series="[^"]*" data-mean="([^"]*)" data-ci95="([^"]*)"', dom)
want = [(r["loss"], r["tcp1.retransmissions_mean"], r["tcp1.retransmissions_ci95"])
        for r in csv.DictReader(open(sys.argv[2]))]
assert sorted(points) == sorted(want), f"FAIL: the plot's points {points}, summary.csv {want}"
assert '<table id="points">' in dom and "total_goodput_mbps" in dom, "FAIL: no table of the totals"
PYEOF2

# Without a JSON summary there are no tables to show.
mkdir "$work/bare"
"$plot" --html "$work/bare.html" "$work/bare" >/dev/null 2>"$work/err" && fail "a report without a summary"
grep -q "no JSON summary" "$work/err" || fail "without a summary: $(cat "$work/err")"

[ "$failed" -eq 0 ] && echo "report: the page loads alone, quietly, and shows the summary's numbers"
exit "$failed"
