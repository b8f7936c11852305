#!/bin/sh
# Sets up, builds and runs InkPair: ./inkpair.sh [options] [image...]
# e.g. ./inkpair.sh -o sample-duotone.tif data/sample.jpg
set -eu
here=$(cd "$(dirname "$0")" && pwd)
"$here/scripts/install-deps" >&2
cmake -S "$here" -B "$here/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" -j "$(nproc)" --target inkpair >&2
exec "$here/build/inkpair" "$@"
