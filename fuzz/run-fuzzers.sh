#!/bin/sh
# Builds the fuzz targets (TIFF, JPEG, BMP and GdkPixbuf readers, the clipping path, the configuration parser, the ink list reader) and runs each for SECONDS, seeded
# with the test fixtures and the saved regression inputs. Exits non-zero when a target
# crashes, leaks or hangs; the input that did it is left in BUILDDIR/artifacts/.
#   fuzz/run-fuzzers.sh SECONDS [BUILDDIR]      (BUILDDIR defaults to build-fuzz/)
set -eu
if [ $# -lt 1 ]; then
    echo "usage: $0 SECONDS [BUILDDIR]" >&2
    exit 2
fi
seconds=$1
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${2:-$root/build-fuzz}
mkdir -p "$build"
build=$(cd "$build" && pwd)

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; exit 1; }
cmake --build "$build" --target makeseeds fuzz_tiff fuzz_jpeg fuzz_bmp fuzz_gdkpixbuf fuzz_clippath fuzz_config fuzz_inklist

rm -rf "$build/seeds"
mkdir -p "$build/seeds" "$build/artifacts"
ASAN_OPTIONS=detect_leaks=0 "$build/makeseeds" "$build/seeds"
# WebP seeds from the packaged encoder, and a JPEG as the GdkPixbuf loader gets one.
for png in "$build/seeds/gdkpixbuf/"seed4.png "$build/seeds/gdkpixbuf/"seed6.png; do
    cwebp -quiet "$png" -o "${png%.png}.webp"
    cwebp -quiet -lossless "$png" -o "${png%.png}-lossless.webp"
done
cp "$build/seeds/jpeg/seed1.jpg" "$build/seeds/gdkpixbuf/"
mkdir -p "$build/seeds/config"
printf '[Colour Management]\nProofMode=1\nProfilePath=$HOME/.color/icc;/usr/share/color/icc\n# comment\nRenderingIntent=-1\n[Other]\nKey = 0.500000\n' \
    >"$build/seeds/config/inkpair.conf"
mkdir -p "$build/seeds/inklist"
cp "$here/../data/inks/riso-inks.tsv" "$build/seeds/inklist/"
printf 'Spot\tLab\t52.5\t-20\t31\tmetallic\r\nGlow\t255\t72\t176\tfluorescent\n' \
    >"$build/seeds/inklist/lab.tsv"

status=0
pids=""
for reader in tiff jpeg bmp gdkpixbuf clippath config inklist; do
    corpus="$build/corpus/$reader"
    mkdir -p "$corpus"
    dirs="$corpus $build/seeds/$reader"
    [ -d "$here/regressions/$reader" ] && dirs="$dirs $here/regressions/$reader"
    # shellcheck disable=SC2086
    ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$build/fuzz_$reader" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 \
        -malloc_limit_mb=1100 -max_len=65536 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$reader-" $dirs >"$build/fuzz_$reader.log" 2>&1 &
    pids="$pids $!:$reader"
done
for entry in $pids; do
    pid=${entry%%:*}
    reader=${entry#*:}
    if wait "$pid"; then
        echo "fuzz_$reader: clean ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz_$reader.log" | grep -o '[0-9]*$') runs)"
    else
        echo "fuzz_$reader: FAILED, see $build/fuzz_$reader.log" >&2
        tail -40 "$build/fuzz_$reader.log" >&2
        status=1
    fi
done
exit $status
