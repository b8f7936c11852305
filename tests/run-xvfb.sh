#!/bin/sh
# Runs a command under a private Xvfb, which it starts on a free display and stops afterwards.
# Xvfb instances started at the same moment can race for one display number and the loser
# exits without naming one; it is then started again.
set -e
xpid=""
trap '[ -n "$xpid" ] && kill $xpid 2>/dev/null; wait $xpid 2>/dev/null || true' EXIT INT TERM
disp=""
for attempt in 1 2 3 4 5; do
    fifo=$(mktemp -u /tmp/inkpair-xvfb.XXXXXX)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    xpid=$!
    read -r disp <"$fifo" || true
    rm -f "$fifo"
    [ -n "$disp" ] && break
    wait $xpid 2>/dev/null || true
    xpid=""
    sleep 0.2
done
[ -n "$disp" ] || { echo "run-xvfb.sh: Xvfb did not start" >&2; exit 1; }
DISPLAY=":$disp" "$@"
