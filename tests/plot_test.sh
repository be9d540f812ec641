#!/usr/bin/env bash
# scripts/layersim-plot on a real run of worlds/lossy.world: six images that
# open and have a sane size, whose counts agree with the program's own run
# summary, and the refusals a user meets first.
#
#   plot_test.sh LAYERSIM SOURCE_DIR
#
# The paths carry a blank and an apostrophe, which the script has to quote
# for the shell and for gnuplot.
set -uo pipefail

bin=$1
src=$2
plot=$src/scripts/layersim-plot

for cmd in gnuplot python3 xmllint identify convert; do
  command -v "$cmd" >/dev/null 2>&1 ||
    { echo "FAIL: $cmd is missing; run scripts/install-deps"; exit 1; }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/layersim plot.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
run="$tmp/run dir"
out="$tmp/it's out"
mkdir -p "$run"

failed=0
fail() { echo "FAIL: $*"; failed=1; }

if ! "$bin" -x -s 7 --trace=none --pcap "$run/lossy.pcap" --log-params "$run" \
    --summary="$tmp/summary.txt" "$src/worlds/lossy.world" 200000 >/dev/null 2>"$tmp/layersim.err"; then
  cat "$tmp/layersim.err"
  echo "FAIL: layersim did not run"
  exit 1
fi
log=$(ls "$run"/sim_log.*)
# A log left over from an earlier run in the same directory: older, and
# listed after the new one.
printf "# 1 'stale' 'Congestion Window Size logging'\n1 0 512\n1 1000000 1024\n" >"$run/sim_log.zzz"
touch -d '1 hour ago' "$run/sim_log.zzz"
if ! "$plot" "$run" "$out" >"$tmp/plot.out" 2>"$tmp/plot.err"; then
  cat "$tmp/plot.err"
  echo "FAIL: layersim-plot failed"
  exit 1
fi

# --- Each picture opens and has a sane size -------------------------------------
for name in cwnd seq goodput; do
  png="$out/$name.png"
  svg="$out/$name.svg"
  if [ "$(od -An -tx1 -N16 "$png" 2>/dev/null | tr -d ' \n')" != 89504e470d0a1a0a0000000d49484452 ]; then
    fail "$name.png is not a PNG (no signature and IHDR)"
  else
    # Width and height, big-endian, follow the IHDR tag.
    read -r w h < <(od -An -tu1 -j16 -N8 "$png" |
      awk '{ print (($1 * 256 + $2) * 256 + $3) * 256 + $4, (($5 * 256 + $6) * 256 + $7) * 256 + $8 }')
    { [ "$w" -ge 600 ] && [ "$h" -ge 300 ]; } || fail "$name.png is ${w}x$h"
    # Decoding every pixel catches a file cut short.
    read -r dw dh _ < <(identify -format '%w %h %k\n' "$png" 2>/dev/null) || true
    { [ "${dw:-}" = "$w" ] && [ "${dh:-}" = "$h" ]; } || fail "$name.png does not decode"
  fi
  if ! xmllint --noout "$svg" 2>"$tmp/xmllint.err"; then
    fail "$name.svg is not well-formed XML: $(head -n 3 "$tmp/xmllint.err")"
  elif [ "$(xmllint --xpath 'local-name(/*)' "$svg")" != svg ]; then
    fail "$name.svg has no <svg> root"
  fi
done

# --- What the pictures show agrees with the program's summary -------------------
# "  retransmitted   189 (30 after timeouts, ...)" and the like.
summary() { awk -v k="$1" 'index($0, "  " k " ") == 1 { sub("^ *" k " *", ""); print $1, $2; exit }' \
  "$tmp/summary.txt" | tr -d '('; }
read -r sum_sent sum_unsent < <(summary "data segments sent")
read -r sum_retx _ < <(summary "retransmitted")
read -r sum_damaged _ < <(summary "frames damaged on links")
read -r sum_goodput _ < <(summary "goodput")
{ [ -n "$sum_sent" ] && [ -n "$sum_unsent" ] && [ -n "$sum_retx" ] && [ -n "$sum_damaged" ] &&
  [ -n "$sum_goodput" ]; } || { cat "$tmp/summary.txt"; echo "FAIL: cannot read the run summary"; exit 1; }
key() { grep -o "$1 ([0-9]*)" "$out/seq.svg" | head -n 1 | tr -dc 0-9; }
new=$(key "new data sent")
retx=$(key "retransmitted")
dmg=$(key "segment damaged on the link")
dmgack=$(key "ack damaged on the link")
if [ -z "$new" ] || [ -z "$retx" ] || [ -z "$dmg" ] || [ -z "$dmgack" ]; then
  fail "seq.svg's key lacks a count (new '$new', retransmitted '$retx', damaged '$dmg', '$dmgack')"
else
  # Segments still queued when the run stopped never reached the capture.
  [ $((new + retx)) -eq $((sum_sent - sum_unsent)) ] ||
    fail "seq shows $new new and $retx retransmitted segments; the run put $((sum_sent - sum_unsent)) on the link"
  # The ones still queued in this run are new data, so every retransmission
  # the sender counted is on the link.
  [ "$retx" -eq "$sum_retx" ] || fail "seq shows $retx retransmissions, the run made $sum_retx"
  [ $((dmg + dmgack)) -eq "$sum_damaged" ] ||
    fail "seq shows $dmg + $dmgack damaged frames, the link damaged $sum_damaged"
fi
mean=$(grep -o 'mean [0-9.]* Mbit/s' "$out/goodput.svg" | head -n 1 | awk '{ print $2 }')
awk -v a="${mean:-0}" -v b="$sum_goodput" 'BEGIN { exit !(a > 0.99 * b && a < 1.01 * b) }' ||
  fail "goodput's mean is '${mean:-}' Mbit/s, the run's $sum_goodput Mbit/s"

# Each window tcp1 logged is a step of the line, two points of a path.
windows=$(awk '$1 == "#" && $3 == "\047tcp1\047" { n = $2 } $1 == n && $1 != "#" { c++ } END { print c + 0 }' "$log")
points=$(grep -o '[LM][0-9.]*,[0-9.]*' "$out/cwnd.svg" | wc -l)
[ "$windows" -gt 1000 ] || fail "tcp1 logged only $windows windows"
[ "$points" -ge "$windows" ] || fail "cwnd.svg has $points points for tcp1's $windows windows"
grep -q '>tcp1<' "$out/cwnd.svg" || fail "cwnd.svg's key does not name tcp1"
# The applications log their received counts in the same file.
! grep -q '>app[12]<' "$out/cwnd.svg" || fail "cwnd.svg draws an application's count as a window"
! grep -q '>stale<' "$out/cwnd.svg" || fail "cwnd.svg is drawn from the older log"

# The sent, acknowledged and retransmitted series each leave their colour.
histogram=$(convert "$out/seq.png" -format %c histogram:info:-)
for series in "sent B88A00" "acked 0F8FA3" "retransmitted C2307F"; do
  read -r what colour <<<"$series"
  pixels=$(grep "#$colour " <<<"$histogram" | awk '{ sub(":", "", $1); print $1 }')
  [ "${pixels:-0}" -ge 100 ] || fail "seq.png shows ${pixels:-no} pixels of $what (#$colour)"
done

# No link of lossy.world has a bandwidth: no queue picture.
[ ! -e "$out/queue.png" ] || fail "a queue picture for a world whose links have no queue"

# --- A bottleneck's queue ---------------------------------------------------------
# Its frames waiting, from the parameter log, up to the largest queue the
# summary gives; the acknowledgements' direction never queues and is left out.
mkdir "$tmp/bottleneck"
if "$bin" -x -s 7 --trace=none --pcap "$tmp/bottleneck/b.pcap" --log-params "$tmp/bottleneck" \
    --summary="$tmp/b.txt" "$src/worlds/bottleneck.world" 200000 >/dev/null 2>"$tmp/err" &&
  "$plot" "$tmp/bottleneck" >/dev/null 2>"$tmp/err"; then
  largest=$(grep -o 'from phy1: .*queue max [0-9]*' "$tmp/b.txt" | grep -o '[0-9]*$')
  mean=$(grep -o 'from phy1: .*queue max [0-9]*, mean [0-9.]*' "$tmp/b.txt" | grep -o '[0-9.]*$')
  drawn_mean=$(grep -o ">link1 (at most ${largest:-?}, mean [0-9.]*)<" "$tmp/bottleneck/queue.svg" | grep -o 'mean [0-9.]*' | cut -c6-)
  awk -v a="${drawn_mean:-x}" -v b="${mean:-y}" 'BEGIN { exit !(a != "x" && a - b < 0.006 && b - a < 0.006) }' ||
    fail "queue.svg's key does not give link1's largest queue, ${largest:-?} frames, and its mean ${mean:-?}: '${drawn_mean:-}'"
  ! grep -q 'link1, back' "$tmp/bottleneck/queue.svg" || fail "queue.svg draws the empty queue of the acknowledgements"
  steps=$(grep -o '[LM][0-9.]*,[0-9.]*' "$tmp/bottleneck/queue.svg" | wc -l)
  [ "$steps" -gt 500 ] || fail "queue.svg has only $steps points"
else
  fail "the bottleneck's pictures: $(cat "$tmp/err")"
fi

# --- Many flows -------------------------------------------------------------------
# Nine flows through a dumbbell: the goodput of every one (and a bar each,
# beyond eight), a window panel per sender, the bottleneck's queue alone
# (the access links never queue), and the note of the receivers' still
# windows whole.
mkdir "$tmp/many"
if "$src/scripts/layersim-topology" dumbbell --flows 9 --queue 20 --stop 1000000 >"$tmp/many.world" 2>/dev/null &&
  "$bin" -x -s 7 --trace=none --pcap "$tmp/many/m.pcap" --log-params "$tmp/many" \
    --summary-format=json --summary="$tmp/many.json" "$tmp/many.world" 1000000 >/dev/null 2>"$tmp/err" &&
  "$plot" "$tmp/many" >/dev/null 2>"$tmp/err"; then
  python3 - "$tmp/many" "$tmp/many.json" <<'EOF' || failed=1
import json, re, sys
d, summary = sys.argv[1], json.load(open(sys.argv[2]))
text = lambda name: " ".join(re.findall(r">([^<]*)<", open(f"{d}/{name}.svg").read()))
goodput, cwnd, queue = text("goodput"), text("cwnd"), text("queue")
for c in summary["connections"]:
    bar = f"{c['from_node']}→{c['to_node']}"
    assert bar in goodput, f"FAIL: goodput.svg has no bar for flow {bar}"
    assert f" {c['sender']} " in f" {cwnd} ", f"FAIL: cwnd.svg has no panel for {c['sender']}"
    assert f"{c['receiver']} (" in cwnd, f"FAIL: cwnd.svg's note leaves out {c['receiver']}"
names = re.findall(r"(\S+) \(at most", queue)
assert names == ["bottleneck"], f"FAIL: queue.svg draws {names}, not the bottleneck alone"
EOF
else
  fail "the pictures of nine flows: $(cat "$tmp/err")"
fi

# --- Refusals and the optional parameter log ------------------------------------
# --help is an answer, not a run directory.
"$plot" --help >"$tmp/help" 2>"$tmp/err"
rc=$?
{ [ "$rc" -eq 0 ] && [ ! -s "$tmp/err" ] && grep -q 'RUN_DIR \[OUT_DIR\]' "$tmp/help" &&
  grep -q '^  queue\.\*' "$tmp/help"; } ||
  fail "--help: exit $rc, '$(cat "$tmp/help" "$tmp/err")'"

# A close-up of the user's choosing, and the stretches it refuses.
if "$plot" --zoom 50:80.5 "$run" "$tmp/zoomed" >/dev/null 2>"$tmp/err"; then
  grep -q 'close-up of the shaded stretch, 50–80.5 ms (as asked)' "$tmp/zoomed/seq.svg" ||
    fail "--zoom 50:80.5: the close-up's title does not give the stretch asked for"
else
  fail "--zoom 50:80.5: $(cat "$tmp/err")"
fi
for bad in "5|FROM:TO, two times" "9:5|FROM must come before TO" "a:9|FROM:TO, two times" \
    "|FROM:TO, two times"; do
  "$plot" --zoom "${bad%%|*}" "$run" "$tmp/zoomed" >/dev/null 2>"$tmp/err"
  rc=$?
  { [ "$rc" -eq 1 ] && grep -q "${bad#*|}" "$tmp/err"; } ||
    fail "--zoom '${bad%%|*}': exit $rc, '$(cat "$tmp/err")'"
done
"$plot" --zoom >/dev/null 2>"$tmp/err"
[ $? -eq 1 ] && grep -q 'needs FROM:TO' "$tmp/err" || fail "--zoom alone: '$(cat "$tmp/err")'"

mkdir "$tmp/no capture"
cp "$log" "$tmp/no capture/"
"$plot" "$tmp/no capture" >/dev/null 2>"$tmp/err"
rc=$?
{ [ "$rc" -eq 1 ] && grep -q 'no capture' "$tmp/err"; } ||
  fail "a run directory without a capture: exit $rc, '$(cat "$tmp/err")'"

# Without the log: the capture's two pictures, in the run directory.
mkdir "$tmp/no log"
cp "$run/lossy.pcap" "$tmp/no log/"
if "$plot" "$tmp/no log" >/dev/null 2>"$tmp/err"; then
  { [ -s "$tmp/no log/seq.png" ] && [ -s "$tmp/no log/goodput.svg" ] && [ ! -e "$tmp/no log/cwnd.png" ]; } ||
    fail "without a parameter log: $(cd "$tmp/no log" && echo *)"
  grep -q 'no parameter log' "$tmp/err" || fail "without a parameter log, no note: '$(cat "$tmp/err")'"
else
  fail "without a parameter log: $(cat "$tmp/err")"
fi

# Without python3, which reads the capture: everything else the script
# runs, but not python3.
mkdir "$tmp/path"
for cmd in bash env awk sed sort cut head wc cat grep mkdir mktemp rm gnuplot; do
  ln -s "$(command -v "$cmd")" "$tmp/path/$cmd"
done
PATH="$tmp/path" "$plot" "$run" "$tmp/out2" >/dev/null 2>"$tmp/err"
rc=$?
{ [ "$rc" -eq 1 ] && grep -q 'python3 is missing; run scripts/install-deps' "$tmp/err"; } ||
  fail "without python3: exit $rc, '$(cat "$tmp/err")'"

[ "$failed" -eq 0 ] && echo "plot: the pictures, counts as in the runs' summaries; refusals as expected"
exit "$failed"
