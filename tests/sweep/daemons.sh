# Shell functions for the tests that start daemons of their own: sourced,
# not run.

# The processes whose environment holds the entry $1 (NAME=VALUE), this
# shell aside: a daemon started with a marker of the test's own, and what
# it started in turn. Read with builtins only, since a command started
# from a shell that exports the marker would carry it too.
marked_processes() {
  local p e env
  for p in /proc/[0-9]*; do
    p=${p#/proc/}
    { [ "$p" = $$ ] || [ "$p" = "$BASHPID" ]; } && continue
    mapfile -d '' env 2>/dev/null <"/proc/$p/environ" || continue
    for e in "${env[@]}"; do
      [ "$e" = "$1" ] && { echo "$p"; break; }
    done
  done
}

# Stops a daemon of ours by its pid: SIGTERM, then SIGKILL after ten
# seconds.
stop_daemon() {
  kill -TERM "$1" 2>/dev/null || return 0
  local _
  for _ in $(seq 100); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}

# Waits up to five seconds for the processes marked with $1 to end; those
# left are named on standard output and killed. False when there were any.
none_left() {
  local left _ p
  for _ in $(seq 50); do
    left=$(marked_processes "$1")
    [ -z "$left" ] && return 0
    sleep 0.1
  done
  echo $left
  for p in $left; do kill -KILL "$p" 2>/dev/null; done
  return 1
}

# Free TCP ports on the loopback address, $1 of them.
free_ports() {
  python3 -c '
import socket, sys
socks = [socket.socket() for _ in range(int(sys.argv[1]))]
for s in socks:
    s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in socks))' "$1"
}
