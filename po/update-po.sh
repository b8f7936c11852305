#!/bin/sh
# Regenerates po/inkpair.pot from the sources and merges it into every translation.
# With --check, changes nothing and fails when a translation lacks a message of the sources
# (untranslated, fuzzy or missing).
set -eu
cd "$(dirname "$0")/.."
sources=$(ls app/*.cpp app/*.h app/window/*.cpp app/window/*.h batch/*.cpp engine/*.cpp engine/*.h widgets/*.cpp widgets/*.h threads/*.cpp imagefiles/*.cpp imagefiles/*.h \
    cms/*.cpp support/*.cpp imagesource/*.cpp imagesource/scaling/*.cpp 2>/dev/null)
# The version stands in the top CMakeLists.txt alone.
version=$(sed -n 's/^project(inkpair VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)-$(sed -n 's/^set(INKPAIR_PRERELEASE "\(.*\)")/\1/p' CMakeLists.txt)
extract() { # output
    xgettext --from-code=UTF-8 --language=C++ --keyword=_ --keyword=N_ \
        --package-name=inkpair --package-version="$version" --sort-by-file \
        --add-comments=TRANSLATORS: -o "$1" $sources
}
if [ "${1:-}" = "--check" ]; then
    tmp=$(mktemp -d)
    trap 'rm -rf "$tmp"' EXIT
    extract "$tmp/inkpair.pot"
    status=0
    for po in po/*.po; do
        msgcmp "$po" "$tmp/inkpair.pot" || status=1
    done
    exit $status
fi
extract po/inkpair.pot
for po in po/*.po; do
    msgmerge --quiet --update --backup=none "$po" po/inkpair.pot
done
