#!/bin/sh
# Installing as users do: `cmake --install` into a scratch prefix, the prefix moved elsewhere,
# and the Debian package that cpack makes, unpacked into a scratch folder. Each must run and
# speak German with LANGUAGE=de, which it can only if it finds its catalogue beside itself.
# Usage: install_test.sh BUILD_DIR
set -u
build="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache"
mkdir -p "$HOME"
unset DISPLAY
fail=0
# Loaded by the runs that need them.
modules="inkpair-tiff.so inkpair-jpeg.so inkpair-png.so inkpair-lcms.so inkpair-pdf.so inkpair-gdkpixbuf.so"
ok() { echo "ok   $1"; }
bad() { echo "FAIL $1"; fail=1; }

german() { # name program
    first=$(LANG=C.UTF-8 LANGUAGE=de "$2" -h | head -1)
    case "$first" in
        "Aufruf: $2 [Optionen] [Bild]") ok "$1 speaks German" ;;
        *) bad "$1: -h begins [$first]" ;;
    esac
    first=$(LANG=C.UTF-8 LANGUAGE= "$2" -h | head -1)
    [ "$first" = "Usage: $2 [options] [image]" ] || bad "$1: English -h begins [$first]"
}

# A moved prefix must not find the data through the configured prefix or the build folder.
cmake --install "$build" --prefix "$tmp/prefix" >"$tmp/install.log" 2>&1 || {
    cat "$tmp/install.log"; bad "cmake --install failed"; exit 1; }
for f in bin/inkpair bin/inkpair-window share/locale/de/LC_MESSAGES/inkpair.mo share/applications/inkpair.desktop \
         share/icons/hicolor/scalable/apps/inkpair.svg share/man/man1/inkpair.1.gz \
         share/inkpair/presets/sepia.preset share/inkpair/inks/riso-inks.tsv; do
    [ -f "$tmp/prefix/$f" ] || bad "install lacks $f"
done
ls "$tmp/prefix/share/metainfo/"*.metainfo.xml >/dev/null 2>&1 || bad "install lacks the metainfo"
for m in $modules; do
    [ -n "$(find "$tmp/prefix" -path "*/inkpair/$m")" ] || bad "install lacks the module $m"
done
german "installed program" "$tmp/prefix/bin/inkpair"
mv "$tmp/prefix" "$tmp/moved"
german "moved installation" "$tmp/moved/bin/inkpair"
# It converts too, with a preset shipped beside it: a grey image, no configuration.
convert -size 16x8 gradient:white-black "$tmp/in.tif" 2>/dev/null
if "$tmp/moved/bin/inkpair" --preset sepia -o "$tmp/out.tif" "$tmp/in.tif" && [ -s "$tmp/out.tif" ]
then
    ok "installed program converts with a shipped preset"
else
    bad "installed program does not convert with a shipped preset"
fi
# And with an ink of the shipped list, whose name names the PDF's plate.
if "$tmp/moved/bin/inkpair" --ink-list-ink 'sea blue' -o "$tmp/out.pdf" "$tmp/in.tif" &&
    grep -q '/Sea#20Blue' "$tmp/out.pdf"
then
    ok "installed program finds the shipped ink list"
else
    bad "installed program does not find the shipped ink list"
fi
# The proof is written by the GdkPixbuf module.
if "$tmp/moved/bin/inkpair" --proof "$tmp/proof.png" "$tmp/in.tif" &&
    [ "$(head -c 4 "$tmp/proof.png" | tail -c 3)" = "PNG" ]
then
    ok "installed program writes a proof"
else
    bad "installed program does not write a proof"
fi
# Without its PDF module the program says what is missing, and still writes TIFF.
rm -f "$(find "$tmp/moved" -name inkpair-pdf.so)"
"$tmp/moved/bin/inkpair" -o "$tmp/nomodule.pdf" "$tmp/in.tif" 2>"$tmp/nomodule.err"
status=$?
if [ $status -ne 0 ] && [ $status -lt 128 ] && grep -q "The PDF writer is missing: .*inkpair-pdf.so" "$tmp/nomodule.err" &&
    [ ! -e "$tmp/nomodule.pdf" ]
then
    ok "a missing PDF module is named"
else
    bad "a missing PDF module: status $status, $(cat "$tmp/nomodule.err")"
fi
"$tmp/moved/bin/inkpair" -o "$tmp/nomodule.tif" "$tmp/in.tif" && [ -s "$tmp/nomodule.tif" ] ||
    bad "without the PDF module TIFF is not written"

# The package.
(cd "$build" && cpack -G DEB -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1) || {
    cat "$tmp/cpack.log"; bad "cpack failed"; exit 1; }
deb=$(ls "$tmp/pkg"/inkpair_*_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { bad "no inkpair_VERSION_ARCH.deb in $(ls "$tmp/pkg")"; exit 1; }
arch=$(dpkg --print-architecture)
version=$(dpkg-deb -f "$deb" Version)
[ "$(basename "$deb")" = "inkpair_${version}_${arch}.deb" ] || bad "package named $(basename "$deb")"
ok "package $(basename "$deb")"
dpkg-deb -c "$deb" | awk '{ print $NF }' >"$tmp/contents"
for f in ./usr/bin/inkpair ./usr/bin/inkpair-window ./usr/share/locale/de/LC_MESSAGES/inkpair.mo \
         ./usr/share/applications/inkpair.desktop ./usr/share/icons/hicolor/scalable/apps/inkpair.svg \
         ./usr/share/man/man1/inkpair.1.gz ./usr/share/inkpair/presets/sepia.preset \
         ./usr/share/inkpair/inks/riso-inks.tsv; do
    grep -qx "$f" "$tmp/contents" || bad "package lacks $f"
done
grep -q '^\./usr/share/metainfo/.*\.metainfo\.xml$' "$tmp/contents" || bad "package lacks the metainfo"
for m in $modules; do
    grep -q "^\./usr/lib/.*inkpair/$m\$" "$tmp/contents" || bad "package lacks the module $m"
done
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
for d in ghostscript libgtk2.0-0 liblcms2-2 libtiff6 libjpeg62-turbo libqpdf29 libc6; do
    echo "$depends" | grep -q "\(^\|, \)$d\( \|,\|$\)" || bad "Depends lacks $d: $depends"
done
for r in webp-pixbuf-loader heif-gdk-pixbuf; do
    echo "$recommends" | grep -q "$r" || bad "Recommends lacks $r: $recommends"
done
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || bad "package architecture"
ok "package depends on: $depends"
dpkg-deb -x "$deb" "$tmp/root"
german "unpacked package" "$tmp/root/usr/bin/inkpair"
"$tmp/root/usr/bin/inkpair" -o "$tmp/package.pdf" "$tmp/in.tif" && [ -s "$tmp/package.pdf" ] ||
    bad "unpacked package does not write a PDF"
[ "$(gzip -dc "$tmp/root/usr/share/man/man1/inkpair.1.gz" | head -1 | cut -c1-11)" = ".TH INKPAIR" ] ||
    bad "packaged manual page"
exit $fail
