#!/bin/sh
# The window program's exit status as scripts see it when it is run by hand: 0 for help and
# version, the batch statuses (0 done, 1 a conversion failed, 2 a bad option) for batch work,
# and 0 when its window is closed (gui_tests covers that one under a display).
# Usage: window_program_test.sh WINDOW_PROGRAM IMAGE
set -u
exe="$1"
image="$2"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp" XDG_CONFIG_HOME="$tmp/config"
unset DISPLAY LANGUAGE
fail=0

status() { # expected name args...
    want=$1 name=$2
    shift 2
    "$exe" "$@" >"$tmp/out" 2>"$tmp/err"
    got=$?
    if [ "$got" != "$want" ]; then
        echo "FAIL $name: status $got, not $want"; sed 's/^/     /' "$tmp/err"; fail=1
    else
        echo "ok   $name ($got)"
    fi
}

status 0 "version" --version
status 0 "help" --help
status 0 "batch conversion" -o "$tmp/out.tif" "$image"
[ -s "$tmp/out.tif" ] || { echo "FAIL batch conversion wrote nothing"; fail=1; }
status 1 "a missing image" -o "$tmp/none.tif" "$tmp/missing.jpg"
status 2 "a bad value" --hue 400 -o "$tmp/bad.tif" "$image"
[ ! -e "$tmp/bad.tif" ] || { echo "FAIL a bad value wrote a file"; fail=1; }
# Without a display the window cannot open: that is a failure, never a success.
"$exe" "$image" >"$tmp/out" 2>"$tmp/err"
got=$?
if [ "$got" = 0 ]; then
    echo "FAIL no display: status 0"; fail=1
else
    echo "ok   no display ($got)"
fi
exit $fail
