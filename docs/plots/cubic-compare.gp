# Draws the pictures of docs/plots/cubic-compare.sh from the .dat files it
# wrote into the current directory: FIG 'ns3' (the default), 'rtt' or
# 'newreno', into OUT. Windows are in segments of 512 bytes; fast
# recovery's inflation runs past the top of a panel, fast retransmit's
# one-segment window to its bottom.
if (!exists("FIG")) FIG = 'ns3'
set terminal pngcairo size 1000,760 font "sans,11" noenhanced
set output OUT
set grid
set key top left horizontal opaque box maxrows 1
set ylabel "window (segments)"
set lmargin 10; set rmargin 3
blue = "#1f77b4"; red = "#d62728"; green = "#2ca02c"
if (FIG eq 'ns3') {
    set multiplot layout 3,1 title "One CUBIC flow, 10 Mbit/s, 1 ms, a queue of 25 frames: the congestion window from 20 to 30 s"
    set xrange [20:30]; set yrange [0:45]
    set format x ""
    plot "one.dat" using 1:2 with steps lc rgb blue title "layersim (RFC 9438, with the Reno-friendly region)"
    plot "one-nr.dat" using 1:2 with steps lc rgb green title "layersim --no-reno-friendly"
    set format x "%g"; set xlabel "simulated time (s)"
    plot "ns3.cwnd" using 1:($2/512) with steps lc rgb red title "ns-3 3.37 TcpCubic, HyStart off"
    unset multiplot
}
if (FIG eq 'rtt') {
    set multiplot layout 2,1 title "Round trips of 40 and 120 ms, 100 Mbit/s, one frame in 10^4 lost at random"
    set xrange [60:120]; set yrange [0:500]
    set format x ""
    plot "rtt-newreno-short.dat" using 1:2 with steps lc rgb blue title "NewReno, 40 ms", \
         "rtt-newreno-long.dat" using 1:2 with steps lc rgb red title "NewReno, 120 ms"
    set format x "%g"; set xlabel "simulated time (s)"
    plot "rtt-cubic-short.dat" using 1:2 with steps lc rgb blue title "CUBIC, 40 ms", \
         "rtt-cubic-long.dat" using 1:2 with steps lc rgb red title "CUBIC, 120 ms"
    unset multiplot
}
if (FIG eq 'newreno') {
    set multiplot layout 2,1 title "One CUBIC flow (blue) beside one NewReno flow (red)"
    set xlabel "simulated time (s)"
    set title "100 Mbit/s, 20 ms, a queue of 453 frames"
    set xrange [60:120]; set yrange [0:1200]
    plot "fat-cubic.dat" using 1:2 with steps lc rgb blue title "CUBIC", \
         "fat-newreno.dat" using 1:2 with steps lc rgb red title "NewReno"
    set title "10 Mbit/s, 2 ms, a queue of 25 frames"
    set xrange [60:62]; set yrange [0:40]
    plot "small-cubic.dat" using 1:2 with steps lc rgb blue title "CUBIC", \
         "small-newreno.dat" using 1:2 with steps lc rgb red title "NewReno"
    unset multiplot
}
