#!/bin/sh
# The desktop entry and the AppStream metainfo: both validate, the entry offers InkPair for
# every format it opens, and the metainfo's screenshot is the one kept in data/screenshots.
# Usage: desktop_test.sh SOURCE_DIR METAINFO
set -u
src="$1"
metainfo="$2"
entry="$src/data/inkpair.desktop"
fail=0
ok() { echo "ok   $1"; }
bad() { echo "FAIL $1"; fail=1; }

if out=$(desktop-file-validate "$entry" 2>&1) && [ -z "$out" ]; then
    ok "desktop-file-validate"
else
    bad "desktop-file-validate: $out"
fi
field() { sed -n "s/^$1=//p" "$entry"; }
[ "$(field Exec)" = "inkpair %f" ] || bad "Exec=$(field Exec)"
[ "$(field Categories)" = "Graphics;Photography;2DGraphics;" ] || bad "Categories=$(field Categories)"
mime=$(field MimeType)
for type in image/jpeg image/tiff image/png image/bmp image/gif application/pdf \
            application/postscript image/webp image/heif; do
    case ";$mime" in
        *";$type;"*) ;;
        *) bad "MimeType lacks $type" ;;
    esac
done
ok "desktop entry fields"

if out=$(appstreamcli validate --no-net "$metainfo" 2>&1); then
    ok "appstreamcli validate"
else
    bad "appstreamcli validate: $out"
fi
grep -q '<launchable type="desktop-id">inkpair.desktop</launchable>' "$metainfo" ||
    bad "metainfo does not launch inkpair.desktop"
for shot in $(sed -n 's|.*<image[^>]*>[^<]*/screenshots/\([^<]*\)</image>.*|\1|p' "$metainfo"); do
    if [ -s "$src/data/screenshots/$shot" ]; then
        ok "screenshot $shot is in data/screenshots"
    else
        bad "screenshot $shot is not in data/screenshots"
    fi
done
grep -q '<screenshot' "$metainfo" || bad "metainfo has no screenshot"
exit $fail
