#!/usr/bin/env bash
# scripts/run-example: a bundled world by name, any world by its path from
# another folder, the output folder named or made fresh, and said.
#   tests/run_example_test.sh LAYERSIM SOURCE_DIR
set -uo pipefail
export LAYERSIM=$1
src=$2
example=$src/scripts/run-example
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A path, relative to the caller's folder, into a named folder.
mkdir -p "$work/here"
cp "$src/worlds/lossy.world" "$work/here/my.world"
if (cd "$work/here" && "$example" --out out my.world 7 1000 >"$work/a.out" 2>&1); then
  [ -s "$work/here/out/my.trace" ] || fail "no trace in the named folder"
  grep -q "Run summary: my.world, seed 7, stop time 1000 us" "$work/here/out/my.summary" ||
    fail "the summary is not my.world's: $(head -n 1 "$work/here/out/my.summary" 2>&1)"
  grep -q "is in out/my.trace" "$work/a.out" || fail "it does not say where the trace is"
else
  fail "a world by its path: $(tail -n 3 "$work/a.out")"
fi

# A bundled world by name, without --out: a fresh folder, said.
if TMPDIR=$work "$example" two-nodes 7 500 >"$work/b.out" 2>&1; then
  dir=$(sed -n 's/.*is in \(.*\)\/two-nodes\.trace.*/\1/p' "$work/b.out")
  [ -n "$dir" ] && [ -s "$dir/two-nodes.trace" ] && [ -s "$dir/two-nodes.summary" ] ||
    fail "no fresh folder with the trace and summary ('$dir')"
  case $dir in "$work"/layersim-two-nodes.*) ;; *) fail "the folder '$dir' is not a fresh one in TMPDIR" ;; esac
else
  fail "a bundled world by name: $(tail -n 3 "$work/b.out")"
fi

# A world that is neither.
if "$example" --out "$work/c" no-such-world >"$work/c.out" 2>&1; then
  fail "a missing world was accepted"
fi
grep -q "no world file 'no-such-world'" "$work/c.out" || fail "the missing world is not named: $(cat "$work/c.out")"

# --help is an answer, not a world to run.
"$example" --help >"$work/help" 2>&1 || fail "--help exits $?"
grep -qF "run-example [--out DIR] [world [seed [stoptime-us]]]" "$work/help" &&
  ! grep -q "no world file" "$work/help" || fail "--help: $(cat "$work/help")"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "run-example: all checks passed"
