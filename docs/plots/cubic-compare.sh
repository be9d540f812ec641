#!/bin/sh
# Runs the CUBIC comparisons of docs/experiments.md that have pictures and
# draws them: cubic-ns3.png (one flow, layersim with and without the
# Reno-friendly region, and the ns-3 peer), cubic-rtt.png (round trips of
# 40 and 120 ms under random loss) and cubic-newreno.png (CUBIC beside
# NewReno on a long fat path and a small one).
#   sh docs/plots/cubic-compare.sh WORKDIR [PNGDIR]
# PEER names the ns-3 peer's dumbbell (default /work/ns3peer/dumbbell, else
# ../shared/bench/ns3/dumbbell); without one cubic-ns3.png is not drawn.
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$1; png=${2:-$top/docs/plots}
mkdir -p "$png"; png=$(cd "$png" && pwd)
mkdir -p "$work"; cd "$work"
topo="$top/scripts/layersim-topology"; sim="$top/build/layersim"
dat="python3 $top/docs/plots/window-dat.py"

# run NAME STOP_S GENERATOR-ARGS...: a dumbbell, its parameter log in NAME/.
run() {
    name=$1; stop=$(($2 * 1000000)); shift 2
    "$topo" dumbbell --stop $stop "$@" > $name.world 2>/dev/null
    rm -rf $name
    "$sim" -x -s 1 --trace=none --log-params $name $name.world $stop > /dev/null 2>&1
}

# One flow, 10 Mbit/s, 25 frames: 20 to 30 s.
run one 30 --flows 1 --bandwidth 10 --queue 25 --tcp cubic --no-limited-transmit
run one-nr 30 --flows 1 --bandwidth 10 --queue 25 --tcp cubic --no-limited-transmit \
    --no-reno-friendly
$dat one tcp1 20 30 > one.dat
$dat one-nr tcp1 20 30 > one-nr.dat
peer=${PEER:-/work/ns3peer/dumbbell}
[ -x "$peer" ] || peer="$top/../shared/bench/ns3/dumbbell"
if [ -x "$peer" ]; then
    "$peer" --flows=1 --rate=10 --delay=1000 --queue=25 --stop=30 --tcp=Cubic \
        --ns3::TcpCubic::HyStart=false --ns3::TcpSocketBase::LimitedTransmit=false \
        --cwnd-trace=ns3.cwnd > /dev/null
    gnuplot -e "OUT='$png/cubic-ns3.png'" "$top/docs/plots/cubic-compare.gp"
fi

# Round trips of 40 and 120 ms, a loss in 10^4 frames: 60 to 120 s.
for cc in newreno cubic; do
    run rtt-$cc 120 --flows 2 --bandwidth 100 --delay 20000 --queue 1000 \
        --access-delays 5,20000 --window-scale 4 --loss 0.0001 --tcp $cc
    $dat rtt-$cc tcp1 60 120 > rtt-$cc-short.dat
    $dat rtt-$cc tcp3 60 120 > rtt-$cc-long.dat
done
gnuplot -e "OUT='$png/cubic-rtt.png'; FIG='rtt'" "$top/docs/plots/cubic-compare.gp"

# CUBIC (flow 1) beside NewReno (flow 2).
run fat 120 --flows 2 --bandwidth 100 --delay 10000 --queue 453 --window-scale 4 \
    --loss 0.00001 --tcp-per-flow cubic,newreno
$dat fat tcp1 60 120 > fat-cubic.dat
$dat fat tcp3 60 120 > fat-newreno.dat
run small 120 --flows 2 --bandwidth 10 --delay 1000 --queue 25 --loss 0.00001 \
    --tcp-per-flow cubic,newreno
$dat small tcp1 60 62 > small-cubic.dat
$dat small tcp3 60 62 > small-newreno.dat
gnuplot -e "OUT='$png/cubic-newreno.png'; FIG='newreno'" "$top/docs/plots/cubic-compare.gp"
