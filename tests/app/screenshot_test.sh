#!/bin/sh
# The main window with the sample photograph, as the AppStream screenshot shows it: the real
# program on the X server of $DISPLAY (run it under tests/run-xvfb.sh), grabbed once the preview
# has settled. Checks that the window shows a picture; with a third argument the screenshot is
# kept there (scripts/make-screenshot uses that for data/screenshots/).
# Usage: screenshot_test.sh PROGRAM SAMPLE [OUTPUT.png]
set -u
exe="$1"
sample="$2"
output="${3:-}"
tmp=$(mktemp -d)
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL $*"; exit 1; }

# A fresh user: default settings, English texts.
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache"
mkdir -p "$HOME"
unset LANGUAGE
# The X server's pointer starts over the window; a tooltip it raised would be in the picture.
echo 'gtk-enable-tooltips = 0' >"$tmp/gtkrc"
export GTK2_RC_FILES="$tmp/gtkrc"
LANG=C.UTF-8 "$exe" "$sample" >"$tmp/out.txt" 2>&1 &
pid=$!

window=""
for _ in $(seq 1 200); do
    window=$(xwininfo -root -children 2>/dev/null | awk '/^ *0x[0-9a-f]* "[^"]*InkPair/ { print $1; exit }')
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || fail "the program ended: $(cat "$tmp/out.txt")"
    sleep 0.1
done
[ -n "$window" ] || fail "no InkPair window appeared"

# The coarse preview comes at once, the full-resolution one a little later: grab until two
# grabs a second apart are the same.
previous=""
for i in $(seq 1 60); do
    sleep 1
    import -window "$window" "$tmp/shot$i.png" 2>/dev/null || continue
    if [ -n "$previous" ] && cmp -s "$previous" "$tmp/shot$i.png"; then
        shot="$tmp/shot$i.png"
        break
    fi
    previous="$tmp/shot$i.png"
done
[ -n "${shot:-}" ] || fail "the window never settled"

# A picture, not an empty window: many colours, the window's size.
size=$(identify -format '%w %h' "$shot")
colours=$(identify -format '%k' "$shot")
set -- $size
[ "$1" -ge 600 ] && [ "$2" -ge 400 ] || fail "screenshot is only $size"
[ "$colours" -ge 1000 ] || fail "screenshot has only $colours colours"
echo "ok   screenshot $size, $colours colours"

if [ -n "$output" ]; then
    # Without timestamps, so that an unchanged window gives an unchanged file.
    convert "$shot" -define png:exclude-chunks=date,time -strip "$output" || fail "can't write $output"
    echo "written $output"
fi
exit 0
