#!/bin/sh
# What the program may never do to a user's files, tried as a user would: write over an input,
# write one type under another's name, replace a link, leave temporary files after a signal,
# be hurt by a settings file, or take an ink for a process plate.
set -u
exe="$1"
fail=0
tmp=$(mktemp -d)
trap 'chmod -R u+rwx "$tmp" 2>/dev/null; rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/home/.config"
mkdir -p "$XDG_CONFIG_HOME/inkpair/presets"
# Ghostscript's private folders are made here, so that what is left can be seen.
export TMPDIR="$tmp/tmp"
mkdir "$TMPDIR"
unset DISPLAY LANGUAGE LC_ALL LC_MESSAGES
export LANG=C.UTF-8

check() { # name expected actual
    if [ "$2" != "$3" ]; then
        echo "FAIL $1: expected [$2] got [$3]"; fail=1
    else
        echo "ok   $1"
    fi
}
# "STATUS STDERR" of a run; a run that hangs is ended after 20 s (status 124).
run() {
    timeout 20 "$exe" "$@" >/dev/null 2>"$tmp/err"
    echo "$? $(cat "$tmp/err")"
}
type_of() { identify -format '%m' "$1" 2>/dev/null; }

cd "$tmp"
convert -size 64x48 gradient:orange-navy x.png
cp x.png y.png
convert x.png photo.jpg
convert x.png in.tif
ln in.tif hard.tif
mkdir d sub
cp photo.jpg d/a.jpg
"$exe" -o d/a-duotone.tif d/a.jpg 2>/dev/null
md5sum x.png y.png photo.jpg in.tif d/a.jpg d/a-duotone.tif > sums

# Outputs that are inputs: refused before any work, whatever the spelling.
check "-o over its input" "2 inkpair: x.png is one of the input images; choose another name" \
    "$(run -o x.png x.png)"
check "--proof over its input" "2 inkpair: y.png is one of the input images; choose another name" \
    "$(run --proof y.png y.png)"
check "--output-dir name over an input" \
    "2 inkpair: d/a-duotone.tif is one of the input images; choose another name" \
    "$(run --output-dir d d/a.jpg d/a-duotone.tif)"
check "-o through a hard link" "2 inkpair: hard.tif is one of the input images; choose another name" \
    "$(run -o hard.tif in.tif)"
check "-o through another folder" \
    "2 inkpair: sub/../in.tif is one of the input images; choose another name" \
    "$(run -o sub/../in.tif in.tif)"
check "inputs unchanged" "" "$(md5sum -c --quiet sums 2>&1)"
# Nor the proof over the duotone or one of its plates, under another spelling or a link.
ln -s same.tif alias.tif
check "--proof over -o, spelt apart" "2 inkpair: -o and --proof name the same file" \
    "$(run -o same.tif --proof ./same.tif photo.jpg)"
check "--proof over -o through a link" "2 inkpair: -o and --proof name the same file" \
    "$(run -o same.tif --proof alias.tif photo.jpg)"
check "--proof over a plate" "2 inkpair: -o and --proof name the same file" \
    "$(run --plates -o p.png --proof p-Ink.png photo.jpg)"
check "nothing written for them" "" "$(ls same.tif p-Ink.png p-Black.png 2>/dev/null)"

# Only the types it writes; --proof takes any name and writes PNG.
check "-o out.jpg refused" \
    "2 inkpair: -o out.jpg: the duotone is written as TIFF (.tif, .tiff), PDF (.pdf) or Photoshop (.psd) only" \
    "$(run -o out.jpg photo.jpg)"
check "-o out.png refused" 2 "$(run -o out.png photo.jpg | cut -d' ' -f1)"
check "-o without extension refused" 2 "$(run -o out photo.jpg | cut -d' ' -f1)"
check "-o - refused" 2 "$(run -o - photo.jpg | cut -d' ' -f1)"
check "nothing written under a refused name" "" "$(ls out.jpg out.png out 2>/dev/null)"
check "--proof under any name" "0 " "$(run --proof proof.anything photo.jpg)"
check "--proof writes PNG" PNG "$(type_of proof.anything)"
check "-o OUT.TIFF in capitals" "0 TIFF" "$(run -o OUT.TIFF photo.jpg)$(type_of OUT.TIFF)"

# A dangling link as the target: its destination is written, the link stays.
ln -s dest.tif link.tif
check "dangling link written through" "0 " "$(run -o link.tif photo.jpg)"
check "the link stays a link" "yes TIFF" "$([ -L link.tif ] && echo yes) $(type_of dest.tif)"

# Interrupted folder runs with eight jobs leave no temporary file or Ghostscript folder: a
# signal at a random moment, 20 times. Ghostscript's documents lie among the photos.
mkdir many
convert -size 1600x1200 plasma:fractal many/p0.jpg
i=1
while [ $i -le 150 ]; do cp many/p0.jpg many/p$i.jpg; i=$((i + 1)); done
for i in 3 20 40 60 80 100 120 140; do
    printf '%%!PS-Adobe-3.0\n%%%%BoundingBox: 0 0 200 150\n0.5 setgray 0 0 200 150 rectfill\nshowpage\n' \
        > many/p${i}x.ps
done
left=""
round=1
while [ $round -le 20 ]; do
    case $((round % 3)) in 0) sig=INT code=130;; 1) sig=TERM code=143;; *) sig=HUP code=129;; esac
    rm -rf folder && mkdir folder
    # A background job of a script ignores SIGINT; the program must see it as from a terminal.
    env --default-signal=INT "$exe" --jobs 8 --output-dir folder many/* 2>/dev/null &
    pid=$!
    sleep "$(printf '0.%03d' $(($(od -An -N2 -tu2 /dev/urandom) % 500)))"
    kill -$sig $pid 2>/dev/null
    { wait $pid; } 2>/dev/null
    rc=$?
    [ $rc = $code ] || [ $rc = 0 ] || left="$left [round $round: status $rc after SIG$sig]"
    stray=$(ls -A folder | grep -v -- '-duotone\.tif$'; ls -A "$TMPDIR")
    [ -z "$stray" ] || left="$left [round $round, SIG$sig: $stray]"
    round=$((round + 1))
done
check "20 interrupted folder runs leave nothing" "" "$left"

# Settings files: only a small regular file is read; a device or a FIFO is refused at once.
mkfifo fifo.preset
check "preset from /dev/zero" "2 inkpair: /dev/zero is not a settings file" "$(run --preset /dev/zero -o o.tif photo.jpg)"
check "preset from a FIFO" "2 inkpair: $tmp/fifo.preset is not a settings file" \
    "$(run --preset "$tmp/fifo.preset" -o o.tif photo.jpg)"
good='[DuoTone]
HueRotation=0
GreyGamma=1.150000
GreyContrast=0.950000
ColourGamma=0.700000
ColourContrast=1.000000
Ink=0,26214,45874,0'
{ printf '%s\nInkName=Sepia\n#' "$good"; head -c 70000 /dev/zero | tr '\0' x; echo; } > long.preset
check "preset line over 64 KB" "2 inkpair: ./long.preset: damaged preset: line 9: the line is longer than 64 KB" \
    "$(run --preset ./long.preset -o o.tif photo.jpg)"
{ printf '%s\nInkName=Se' "$good"; printf '\000pia\n'; } > nul.preset
check "NUL byte in a preset" "2 inkpair: ./nul.preset: damaged preset: line 8: the line holds a NUL byte" \
    "$(run --preset ./nul.preset -o o.tif photo.jpg)"
printf '%s\nInkName=Sepia\n' "$good" | sed 's/^\[DuoTone\]$/[DuoTone] extra/' > header.preset
check "text after the section header" \
    "2 inkpair: ./header.preset: damaged preset: line 1: text after the section header" \
    "$(run --preset ./header.preset -o o.tif photo.jpg)"
printf '%s\nInkName=Sepia\n' "$good" | sed 's/^GreyGamma=.*/GreyGamma=0x1p0/' > hex.preset
check "hexadecimal number in a preset" \
    "2 inkpair: ./hex.preset: damaged preset: GreyGamma: missing, or not a number from 0.3 to 3.0" \
    "$(run --preset ./hex.preset -o o.tif photo.jpg)"
check "hexadecimal number on the command line" 2 "$(run --grey-gamma 0x1p0 -o o.tif photo.jpg | cut -d' ' -f1)"

conf="$XDG_CONFIG_HOME/inkpair.conf"
ln -s /dev/zero "$conf"
check "configuration from /dev/zero" \
    "0 inkpair: warning: $conf is not a settings file. The default settings are used." \
    "$(run -o o.tif photo.jpg)"
rm "$conf" && mkfifo "$conf"
check "configuration FIFO" "0 inkpair: warning: $conf is not a settings file. The default settings are used." \
    "$(run -o o.tif photo.jpg)"
rm "$conf"
printf '[Colour Management]\nDefaultRGBProfile=%s/missing.icc\n' "$tmp" > "$conf"
check "unusable default RGB profile" \
    "0 inkpair: warning: Can't open $tmp/missing.icc as an ICC profile. The built-in sRGB profile is used instead." \
    "$(run -o o.tif photo.jpg)"
rm "$conf"

# Inks: no process plate's name in any letter case, for TIFF and PDF alike; no colourless ink.
reserved="The ink can't be called Cyan, Magenta, Yellow or Black (it would print as that process plate), nor All or None"
for name in Cyan magenta YELLOW bLaCk; do
    for out in o.tif o.pdf; do
        check "ink named $name for $out" "2 inkpair: --ink-name '$name': $reserved" \
            "$(run --ink-name "$name" -o $out photo.jpg)"
    done
done
printf '%s\nInkName=Cyan\n' "$good" > cyan.preset
check "preset with a process ink name" "2 inkpair: ./cyan.preset: damaged preset: InkName: $reserved" \
    "$(run --preset ./cyan.preset -o o.tif photo.jpg)"
colourless="The ink has no colour (no cyan, magenta or yellow): choose a colour ink"
check "ink 0,0,0" "2 inkpair: --ink '0,0,0': $colourless" "$(run --ink 0,0,0 -o o.pdf photo.jpg)"
check "ink #ffffff" "2 inkpair: --ink '#ffffff': $colourless" "$(run --ink '#ffffff' -o o.tif photo.jpg)"

# Files another user cannot read, and a user without a home: run as an unknown user when we
# are root (root reads everything).
as_user=""
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
    as_user="setpriv --reuid=54321 --regid=54321 --clear-groups"
    chmod 755 "$tmp" "$HOME" "$XDG_CONFIG_HOME" "$XDG_CONFIG_HOME/inkpair"
    chmod 1777 "$TMPDIR"
fi
printf '%s\nInkName=Sepia\n' "$good" > locked.preset
chmod 000 locked.preset
out=$($as_user "$exe" --preset ./locked.preset -o "$TMPDIR/o.tif" photo.jpg 2>&1 >/dev/null); rc=$?
check "unreadable preset" "2 inkpair: ./locked.preset: Can't open the preset file (Permission denied)" "$rc $out"
chmod 000 "$XDG_CONFIG_HOME/inkpair/presets"
out=$($as_user "$exe" --preset mine -o "$TMPDIR/o.tif" photo.jpg 2>&1 >/dev/null); rc=$?
check "preset in an unreadable folder" \
    "2 inkpair: $XDG_CONFIG_HOME/inkpair/presets is not readable (Permission denied)" "$rc $out"
chmod 755 "$XDG_CONFIG_HOME/inkpair/presets"
if [ -n "$as_user" ]; then
    mkdir -m 777 work
    rm -rf "$TMPDIR"/*
    out=$(cd work && env -u HOME -u XDG_CONFIG_HOME $as_user "$exe" -o o.tif ../photo.jpg 2>&1); rc=$?
    check "no home, no passwd entry: converted" "0 " "$rc $out"
    check "no log in the working folder" "o.tif" "$(ls -A work)"
    check "the log in a private folder" "yes" \
        "$(ls -d "$TMPDIR"/inkpair-log-*/ >/dev/null 2>&1 && echo yes)"
else
    echo "skip without a home (not root)"
fi

exit $fail
