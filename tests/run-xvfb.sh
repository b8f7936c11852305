#!/bin/sh
# Runs a command under a private Xvfb, which it starts on a free display and stops afterwards.
set -e
fifo=$(mktemp -u /tmp/inkpair-xvfb.XXXXXX)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xpid=$!
read -r disp <"$fifo"
rm -f "$fifo"
trap 'kill $xpid 2>/dev/null; wait $xpid 2>/dev/null || true' EXIT INT TERM
DISPLAY=":$disp" "$@"
