#!/usr/bin/env bash
# Installs a build into a scratch prefix and uses the installed copy as a
# user would, far from the source tree and with no TOLM_LIBRARY: the files
# land where the install rules promise and nothing else does, a headless
# run works, the manual page renders, and the graphical mode finds the
# installed script and the installed example worlds.
#
#   install_test.sh BUILD_DIR
#
# CMAKE names the cmake to install with (default: the one on the PATH).
#
# The graphical part needs xvfb-run and wish; without them the test fails
# (like the GUI tests, it is never skipped).
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
if [ $# -ne 1 ] || [ ! -d "$1" ]; then
    echo "usage: $0 BUILD_DIR" >&2
    exit 2
fi
build=$(realpath "$1")

tmp=$(mktemp -d "${TMPDIR:-/tmp}/layersim-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
tmp=$(realpath "$tmp")
prefix=$tmp/prefix
unset TOLM_LIBRARY
# Nothing may depend on being run from the repository.
cd "$tmp" || exit 1

failed=0
passed=0
fail() {
    echo "FAIL: $*" >&2
    failed=$((failed + 1))
}
pass() { passed=$((passed + 1)); }
sanitizer_report() { grep -qE "ERROR: (Address|Leak)Sanitizer|runtime error:" "$@"; }

if ! "${CMAKE:-cmake}" --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1; then
    cat "$tmp/install.log" >&2
    fail "cmake --install failed"
    echo "$passed passed, $failed failed"
    exit 1
fi
pass

# --- The layout --------------------------------------------------------------
for f in bin/layersim share/layersim/sim.tcl share/layersim/lib.tcl \
         share/doc/layersim/worlds/two-nodes.world share/doc/layersim/world-files.md \
         share/man/man1/layersim.1; do
    if [ -f "$prefix/$f" ]; then pass; else fail "$f was not installed"; fi
done
if [ -x "$prefix/bin/layersim" ]; then pass; else fail "bin/layersim is not executable"; fi
for w in "$repo"/worlds/*.world "$repo"/worlds/*.template; do
    cmp -s "$w" "$prefix/share/doc/layersim/worlds/$(basename "$w")" ||
        fail "worlds/$(basename "$w") is missing or differs from its installed copy"
done

# Only the program and the helper scripts belong in bin, and nothing
# outside the program's own directories: the libraries, tests, benchmarks
# and fuzz programs stay in the build.
want_bin=layersim
for tool in layersim-plot layersim-sweep layersim-topology; do
    [ -e "$repo/scripts/$tool" ] && want_bin="$want_bin $tool"
done
got_bin=$(find "$prefix/bin" -mindepth 1 -printf '%f\n' | sort | tr '\n' ' ')
want_bin=$(echo "$want_bin" | tr ' ' '\n' | sort | tr '\n' ' ')
if [ "$got_bin" = "$want_bin" ]; then pass; else fail "bin holds '$got_bin', want '$want_bin'"; fi
stray=$(cd "$prefix" && find . -type f ! -path './bin/*' ! -path './share/layersim/*' \
        ! -path './share/doc/layersim/*' ! -path './share/man/man1/layersim.1')
if [ -z "$stray" ]; then pass; else fail "installed outside layersim's directories: $stray"; fi

# --- A headless run of the installed program ---------------------------------
world=$prefix/share/doc/layersim/worlds/two-nodes.world
"$prefix/bin/layersim" -x -s 7 "$world" 2000 >"$tmp/run.out" 2>"$tmp/run.err"
rc=$?
if [ "$rc" -eq 0 ]; then pass; else fail "headless run: exit status $rc"; fi
if [ "$(head -n 1 "$tmp/run.out")" = "File $world loaded" ]; then
    pass
else
    fail "headless run: first line is '$(head -n 1 "$tmp/run.out")', want 'File $world loaded'"
fi
# Two thousand microseconds are enough for both TCPs to have exchanged data.
if grep -q "Sending normal ack" "$tmp/run.out"; then pass; else fail "headless run: no data was acknowledged"; fi
if sanitizer_report "$tmp/run.err"; then fail "headless run: sanitizer report"; cat "$tmp/run.err" >&2; fi

# --- The sweep script, finding the installed program on the PATH -------------
if [ -x "$prefix/bin/layersim-sweep" ]; then
    PATH="$prefix/bin:$PATH" "$prefix/bin/layersim-sweep" \
        "$prefix/share/doc/layersim/worlds/lossy.template" --set loss=0.02 --set delay=5 \
        --seeds 1..1 --stop 2000 --out "$tmp/sweep" >"$tmp/sweep.log" 2>&1
    rc=$?
    rows=$(wc -l <"$tmp/sweep/runs.csv" 2>/dev/null || echo 0)
    if [ "$rc" -eq 0 ] && [ "$rows" -eq 2 ]; then pass; else
        fail "installed sweep: status $rc, $rows lines in runs.csv: $(cat "$tmp/sweep.log")"
    fi
fi

# --- The manual page -----------------------------------------------------------
page=$prefix/share/man/man1/layersim.1
# In the C locale, which always exists: man warns about a missing locale
# that the caller's environment names.
if ! command -v man >/dev/null 2>&1; then
    fail "man is missing; run scripts/install-deps"
else
    LC_ALL=C MANWIDTH=80 man -P cat -l "$page" >"$tmp/man.txt" 2>"$tmp/man.err"
    rc=$?
    if [ "$rc" -eq 0 ] && grep -q "^SYNOPSIS" "$tmp/man.txt" &&
       grep -q "layersim -x -s seed \[option \.\.\.\] *worldfile stoptime" "$tmp/man.txt"; then
        pass
    else
        fail "man -l $page: exit status $rc, no SYNOPSIS with the headless command line"
        cat "$tmp/man.err" >&2
    fi
    # Mistakes in the roff show up as warnings, not as a failed command.
    LC_ALL=C MANWIDTH=80 man --warnings -l "$page" >/dev/null 2>"$tmp/man-warnings.err"
    if [ -s "$tmp/man-warnings.err" ]; then
        fail "the manual page renders with warnings:"
        cat "$tmp/man-warnings.err" >&2
    else
        pass
    fi
fi

# --- The graphical mode ------------------------------------------------------
# The program runs under a private X server; a probe asks it, through Tk's
# send, where it found its script and where Load… starts, then quits it from
# its File menu.
gui_ok=1
for tool in xvfb-run wish timeout; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        fail "'$tool' is missing; run scripts/install-deps"
        gui_ok=0
    fi
done
if [ "$gui_ok" -eq 1 ]; then
    cat >"$tmp/inside-x" <<'EOF'
#!/usr/bin/env bash
# Runs inside the X server: the program, then the probe that ends it.
bin=$1 world=$2 probe=$3 lib=$4 worlds=$5 out=$6
timeout -k 5 60 "$bin" -s 7 "$world" 2000 >"$out/gui.out" 2>"$out/gui.err" &
pid=$!
wish "$probe" "$pid" "$lib" "$worlds" >"$out/probe.out" 2>&1
probe_rc=$?
# A probe that failed after asking the program to quit leaves it a moment.
if [ "$probe_rc" -ne 0 ]; then
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.5
    done
    kill -TERM "$pid" 2>/dev/null
fi
wait "$pid"
echo "$?" >"$out/gui.rc"
exit "$probe_rc"
EOF
    chmod +x "$tmp/inside-x"
    xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
        "$tmp/inside-x" "$prefix/bin/layersim" "$world" "$here/install_probe.tcl" \
        "$prefix/share/layersim" "$prefix/share/doc/layersim/worlds" "$tmp" \
        >"$tmp/xvfb.log" 2>&1
    probe_rc=$?
    rc=$(cat "$tmp/gui.rc" 2>/dev/null || echo none)
    if [ "$probe_rc" -eq 0 ]; then
        pass
    else
        fail "graphical run: the probe failed (status $probe_rc):"
        cat "$tmp/probe.out" "$tmp/xvfb.log" >&2
    fi
    if [ "$rc" = 0 ]; then pass; else fail "graphical run: exit status $rc, want 0 after Quit"; fi
    if grep -q "Cannot find the script file" "$tmp/gui.err"; then
        fail "graphical run: the installed program did not find its script"
    else
        pass
    fi
    if sanitizer_report "$tmp/gui.err"; then fail "graphical run: sanitizer report"; fi
    if [ "$probe_rc" -ne 0 ] || [ "$rc" != 0 ] || sanitizer_report "$tmp/gui.err"; then
        echo "--- the program's standard error:" >&2
        cat "$tmp/gui.err" >&2
    fi
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
