#!/bin/sh
# The manual page documents every option that `inkpair --help` lists, and no other, and it
# formats without warnings.
# Usage: manpage_test.sh PROGRAM MANPAGE
set -u
exe="$1"
page="$2"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp"
unset DISPLAY LANGUAGE
fail=0

# Help lines are "\t -o --output FILE\tdescription": the options are what precedes the second
# tab.
LANG=C.UTF-8 "$exe" --help | awk -F '\t' '/^\t/ { print $2 }' | tr ' ,' '\n\n' |
    grep -E '^--?[A-Za-z]' | sort -u >"$tmp/help"
# Manual entries are the line after each .TP in OPTIONS (up to the next .SH), fonts and
# escaped hyphens removed.
sed -n '/^\.SH OPTIONS/,/^\.SH [^O]/p' "$page" | awk 'tp { print; tp = 0 } /^\.TP/ { tp = 1 }' |
    sed -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' | tr ' ,' '\n\n' | grep -E '^--?[A-Za-z]' |
    sort -u >"$tmp/man"

if [ ! -s "$tmp/help" ]; then
    echo "FAIL no options found in --help"; fail=1
elif ! diff -u "$tmp/help" "$tmp/man" >"$tmp/diff"; then
    echo "FAIL --help (-) and the manual page (+) list different options:"
    cat "$tmp/diff"; fail=1
else
    echo "ok   $(wc -l <"$tmp/help") options in --help and the manual page"
fi

warnings=$(groff -man -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then
    echo "FAIL the manual page formats with warnings:"; echo "$warnings"; fail=1
else
    echo "ok   the manual page formats cleanly"
fi
for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES ENVIRONMENT "EXIT STATUS" EXAMPLES; do
    grep -q "^\.SH \"*$section" "$page" || { echo "FAIL no $section section"; fail=1; }
done
exit $fail
