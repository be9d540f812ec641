#!/usr/bin/env python3
# Writes one TCP's congestion window from a parameter log (the newest
# sim_log.* in RUN) as "time (s) window (segments)" lines, from FROM to TO
# seconds, for gnuplot.
#   python3 docs/plots/window-dat.py RUN tcp1 FROM TO [MSS] > tcp1.dat
import glob, os, sys
run, tcp, lo, hi = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
mss = float(sys.argv[5]) if len(sys.argv) > 5 else 512
log = max(glob.glob(run + '/sim_log.*'), key=os.path.getmtime)
want, last = None, None
for line in open(log):
    if line.startswith('#'):
        if line.split(None, 2)[2].strip() == f"'{tcp}' 'Congestion Window Size logging'":
            want = line.split()[1]
        continue
    n, t, v = line.split()
    if n != want:
        continue
    t = int(t) / 1e9
    if t < lo:
        last = v
        continue
    if t > hi:
        break
    if last is not None:  # the window in force at FROM
        print(f"{lo:.6f} {float(last) / mss:.4f}")
        last = None
    print(f"{t:.6f} {float(v) / mss:.4f}")
