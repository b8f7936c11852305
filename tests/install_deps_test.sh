#!/bin/sh
# The install script against what the project uses: every outside program that the tests,
# scripts, benchmarks and fuzzers run, and the GdkPixbuf loader of every format the README
# promises, must be there and come from a package that scripts/install-deps names (Essential
# packages are on every Debian system). A new call of a program belongs in the table below.
# Usage: install_deps_test.sh SOURCE_DIR PIXBUF_FORMATS_PROGRAM
set -u
src="$1"
named=$("$src/scripts/install-deps" --list) || { echo "FAIL scripts/install-deps --list"; exit 1; }
available=$("$2") || { echo "FAIL $2 did not run"; exit 1; }
fail=0

need() { # what package present(yes/no)
    if ! printf '%s\n' "$named" | grep -qx "$2" &&
       [ "$(dpkg-query -W -f='${Essential}' "$2" 2>/dev/null)" != yes ]; then
        echo "FAIL $1: its package $2 is not installed by scripts/install-deps"; fail=1
    elif [ "$3" != yes ]; then
        echo "FAIL $1 is missing: package $2 (run scripts/install-deps)"; fail=1
    fi
}

while read -r program package; do
    need "$program" "$package" "$(command -v "$program" >/dev/null && echo yes || echo no)"
done <<EOF
cmake cmake
ctest cmake
cpack cmake
ninja ninja-build
pkg-config pkg-config
c++ build-essential
dpkg-shlibdeps dpkg-dev
clang clang
clang++ clang
msgfmt gettext
msgmerge gettext
msgcmp gettext
xgettext gettext
localedef locales
gs ghostscript
qpdf qpdf
cjpeg libjpeg-turbo-progs
djpeg libjpeg-turbo-progs
cwebp webp
heif-enc libheif-examples
convert imagemagick
identify imagemagick
import imagemagick
python3 python3
Xvfb xvfb
xwininfo x11-utils
desktop-file-validate desktop-file-utils
appstreamcli appstream
groff groff-base
awk mawk
script bsdutils
taskset util-linux
ldd libc-bin
dpkg-deb dpkg
gzip gzip
cmp diffutils
EOF

# JPEG falls back to GdkPixbuf; PNG, GIF, WebP and HEIF are read through it. A loader may
# name several formats ("heif/avif").
available=$(printf '%s\n' "$available" | tr '/' '\n')
while read -r format package; do
    need "the GdkPixbuf loader for $format" "$package" \
        "$(printf '%s\n' "$available" | grep -qx "$format" && echo yes || echo no)"
done <<EOF
jpeg libgdk-pixbuf-2.0-0
png libgdk-pixbuf-2.0-0
gif libgdk-pixbuf-2.0-0
webp webp-pixbuf-loader
heif heif-gdk-pixbuf
EOF

[ $fail = 0 ] && echo "ok   every program and loader comes from scripts/install-deps"
exit $fail
