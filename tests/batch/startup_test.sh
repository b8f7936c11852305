#!/bin/sh
# What the command-line program loads when it starts: none of the libraries that only some
# runs use (they come with its modules when needed), and never those of the window. Then each
# module is loaded by the run that needs it, and by no other.
# Usage: startup_test.sh INKPAIR SOURCE_DIR
set -u
inkpair="$1"
src="$2"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp" XDG_CONFIG_HOME="$tmp/config"
unset DISPLAY
fail=0
bad() { echo "FAIL $1"; fail=1; }

ldd "$inkpair" >"$tmp/ldd" || { cat "$tmp/ldd"; exit 1; }
for lib in libtiff libjpeg libpng liblcms2 libqpdf libgnutls libgdk_pixbuf libgio libgobject libX11 \
           libgtk libcairo; do
    grep -q "$lib" "$tmp/ldd" && bad "linked at start: $(grep "$lib" "$tmp/ldd")"
done

loaded() { # output input: the program's own modules that the run loads
    LD_DEBUG=files "$inkpair" -o "$tmp/$1" "$2" 2>&1 >/dev/null |
        sed -n 's/.*file=\([^ ]*inkpair-[a-z]*\.so\) .*/\1/p' | xargs -n1 basename 2>/dev/null |
        sort -u | tr '\n' ' '
}
convert "$src/data/sample.jpg" "$tmp/in.gif" 2>/dev/null
for run in "out.tif $src/data/sample.jpg|inkpair-jpeg.so inkpair-lcms.so inkpair-tiff.so " \
           "out.pdf $src/data/sample.jpg|inkpair-jpeg.so inkpair-lcms.so inkpair-pdf.so " \
           "out.pdf $tmp/in.gif|inkpair-gdkpixbuf.so inkpair-lcms.so inkpair-pdf.so "; do
    args=${run%|*}
    want=${run#*|}
    got=$(loaded $args)
    [ "$got" = "$want" ] || bad "$args loads [$got], not [$want]"
done
exit $fail
