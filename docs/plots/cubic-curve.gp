# gnuplot -e "DIR='OUT'; OUT='docs/plots/cubic-curve.png'" docs/plots/cubic-curve.gp
# draws what docs/plots/cubic-curve.py wrote into OUT.
set terminal pngcairo size 1000,500 font "sans,11" noenhanced
set output OUT
set title "cubic.world: the logged congestion window and W_cubic(t) of each epoch"
set xlabel "simulated time (s)"
set ylabel "window (segments of 512 bytes)"
set xrange [15:60]
set yrange [0:110]
set key bottom right opaque box
set grid
plot DIR."/window.dat" using 1:2 with steps lw 1.5 lc rgb "#1f77b4" title "congestion window (parameter log)", \
     DIR."/cubic.dat" using 1:2 with lines dt 2 lw 2 lc rgb "#d62728" title "W_cubic(t) = 0.4 (t - K)^3 + W_max, from each epoch's logged K and W_max"
