#!/bin/sh
# The command line as a user meets it: version, usage, the error log, without a display.
set -u
exe="$1"
version="$2"   # the version the build configured
fail=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp"
unset DISPLAY
# The usage text is translated: these checks read the English one.
unset LANGUAGE LC_ALL LC_MESSAGES
export LANG=C.UTF-8

check() { # name expected actual
    if [ "$2" != "$3" ]; then
        echo "FAIL $1: expected [$2] got [$3]"; fail=1
    else
        echo "ok   $1"
    fi
}

out=$("$exe" -v); rc=$?
check "version text" "inkpair $version" "$out"
check "version status" 0 $rc
check "long version" "inkpair $version" "$("$exe" --version)"

out=$("$exe" -h); rc=$?
check "usage status" 0 $rc
check "usage first line" "Usage: $exe [options] [image]" "$(printf '%s\n' "$out" | head -1)"
check "usage help line" "$(printf '\t -h --help\t\tdisplay this message')" "$(printf '%s\n' "$out" | sed -n 2p)"
check "usage version line" "$(printf '\t -v --version\t\tdisplay version')" "$(printf '%s\n' "$out" | sed -n 3p)"
check "usage debug line" "$(printf '\t -d --debug\t\tset debug level (0 for errors only, 4 for verbose output)')" \
    "$(printf '%s\n' "$out" | sed -n 4p)"
check "batch options follow" "Batch conversion, without a window:" "$(printf '%s\n' "$out" | sed -n 5p)"
check "batch option lines" 27 "$(printf '%s\n' "$out" | tail -n +6 | grep -c '^	 -')"

# Conversions start fast: the command-line program does not load the window's libraries,
# and hands everything else to the window program beside it.
if ldd "$exe" | grep -q 'libgtk-x11'; then
    echo "FAIL the command-line program loads GTK"; fail=1
else
    echo "ok   the command-line program loads no GTK"
fi
mkdir "$tmp/alone"
cp "$exe" "$tmp/alone/inkpair"
# Only a command line the window could open a display for goes to the window program.
out=$(DISPLAY=:99 "$tmp/alone/inkpair" -v 2>&1); rc=$?
check "without the window program" "1 inkpair: can't start the window program $tmp/alone/inkpair-window: No such file or directory" "$rc $out"

out=$("$exe" --bogus -v 2>/dev/null); rc=$?
check "unknown option ignored" "inkpair $version" "$out"

echo "old run's line" > "$HOME/.inkpair_errorlog"
"$exe" -v >/dev/null
check "error log truncated" "" "$(cat "$HOME/.inkpair_errorlog")"
[ -f "$HOME/.inkpair_errorlog" ] || { echo "FAIL error log not created"; fail=1; }

# Level 4 lets the traces written on the way out reach the log; the default level keeps it
# empty (above).
DISPLAY=:99 "$exe" --debug 4 -v >/dev/null 2>&1
check "debug level raised" yes "$([ -s "$HOME/.inkpair_errorlog" ] && echo yes || echo no)"

# A conversion ended by a signal: the shell sees the signal's status and no temporary file is
# left beside the target. (A background job of a script ignores SIGINT, so TERM and HUP here.)
le32() {
    printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($1 & 255)) $(($1 >> 8 & 255)) \
        $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"
}
w=4000 h=3000
{
    printf 'BM'; le32 $((54 + w * h * 3)); le32 0; le32 54
    le32 40; le32 $w; le32 $h; printf '\001\000\030\000'; le32 0; le32 $((w * h * 3))
    le32 2835; le32 2835; le32 0; le32 0
    head -c $((w * h * 3)) /dev/zero
} > "$tmp/big.bmp"
mkdir "$tmp/out"
for sig in TERM:143 HUP:129; do
    "$exe" -o "$tmp/out/big.tif" "$tmp/big.bmp" 2>/dev/null &
    pid=$!
    n=0
    while [ -z "$(ls -A "$tmp/out")" ] && [ $n -lt 5000 ]; do sleep 0.002; n=$((n + 1)); done
    kill -"${sig%:*}" $pid
    wait $pid
    rc=$?
    check "status after SIG${sig%:*}" "${sig#*:}" $rc
    check "nothing left after SIG${sig%:*}" "" "$(ls -A "$tmp/out")"
done

exit $fail
