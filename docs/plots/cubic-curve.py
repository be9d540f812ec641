#!/usr/bin/env python3
# Reads a parameter log of worlds/cubic.world (the newest sim_log.* in RUN)
# and writes OUT/window.dat (time s, window in segments) and OUT/cubic.dat
# (each epoch's W_cubic(t) from its logged K and W_max up to its loss),
# and the table of epochs of docs/experiments.md on standard output.
#   python3 docs/plots/cubic-curve.py RUN OUT
import collections, glob, os, sys
logf = max(glob.glob(sys.argv[1] + '/sim_log.*'), key=os.path.getmtime); out = sys.argv[2]
mss = 512; C = 0.4
names = {}; recs = collections.defaultdict(list)
for line in open(logf):
    if line.startswith('#'):
        _, n, rest = line.split(None, 2); names[n] = rest.strip(); continue
    n, t, v = line.split(); recs[names[n]].append((int(t), float(v)))
cw = recs["'tcp1' 'Congestion Window Size logging'"]
wm = recs["'tcp1' 'CUBIC W_max (bytes)'"]
ks = recs["'tcp1' 'CUBIC K (usecs)'"]
starts = {t for t, _ in ks}
losses = sorted(t for t, _ in wm if t not in starts)
with open(out + '/window.dat', 'w') as f:
    for t, v in cw: f.write(f"{t/1e9:.6f} {v/mss:.4f}\n")
with open(out + '/cubic.dat', 'w') as f:
    print("| epoch begins (s) | W_max (segments) | K (s) | back at W_max after (s) | next loss (s) | largest \\|window − W_cubic\\| (segments) |")
    print("|---:|---:|---:|---:|---:|---:|")
    for e, k in ks:
        w = [v for t, v in wm if t == e][-1]
        nxt = next((l for l in losses if l > e), None)
        if nxt is None: continue
        t = e
        while t < nxt:
            x = (t - e) / 1e9 - k / 1e6
            f.write(f"{t/1e9:.6f} {(C*mss*x**3 + w)/mss:.4f}\n"); t += 20_000_000
        f.write("\n")
        worst = 0; back = None
        for t, v in cw:
            if e <= t < nxt:
                x = (t - e) / 1e9 - k / 1e6
                worst = max(worst, abs(v - (C*mss*x**3 + w)))
                if back is None and v >= w: back = (t - e) / 1e9
        print(f"| {e/1e9:.3f} | {w/mss:.1f} | {k/1e6:.3f} | {'%.3f' % back if back else 'not reached'} | {nxt/1e9:.3f} | {worst/mss:.2f} |")
