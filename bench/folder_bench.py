#!/usr/bin/env python3
# Times the conversion of a folder of 200 one-megapixel JPEGs (the sample chart enlarged, with
# grain), whole runs, median of several: inkpair --output-dir with its automatic --jobs and
# with --jobs 1, against ImageMagick's RGB -> CMYK conversion of each file with the same
# profiles (sRGB to the press profile), one process per core through xargs -P. Reports files
# per second. Needs imagemagick (scripts/install-deps installs it).
#   bench/folder_bench.py [--files N] [--runs N] [--inkpair PATH] [--keep DIR]
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from benchsupport import GS_ICC, PhotoMaker, build_inkpair, imagemagick

WIDTH, HEIGHT = 1250, 800


def cores():
    return len(os.sched_getaffinity(0))


def timed(cmd, env=None, stdin=None):
    start = time.perf_counter()
    proc = subprocess.run(cmd, env=env, input=stdin, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(cmd), proc.stderr.decode(errors="replace")))
    return elapsed


def median_of(runs, fresh, cmd, env=None, stdin=None):
    times = []
    for _ in range(runs):
        # New files each time: replacing files makes ext4 flush them at the rename.
        shutil.rmtree(fresh, ignore_errors=True)
        os.makedirs(fresh)
        times.append(timed(cmd, env, stdin))
    return statistics.median(times)


def make_inputs(work, count):
    photo = PhotoMaker(work).jpeg(WIDTH, HEIGHT, os.path.join(work, "photo.jpg"),
                                  ("-quality", "90"))
    folder = os.path.join(work, "in")
    os.makedirs(folder, exist_ok=True)
    names = []
    for i in range(count):
        name = os.path.join(folder, "photo%03d.jpg" % i)
        shutil.copyfile(photo, name)
        names.append(name)
    return names


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--files", type=int, default=200)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--inkpair", help="the program to time (default: a Release build)")
    parser.add_argument("--keep", help="folder for the inputs and outputs (default: temporary)")
    args = parser.parse_args()

    inkpair = args.inkpair or build_inkpair()
    work = args.keep or tempfile.mkdtemp(prefix="inkpair-bench.")
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"))
    env.pop("DISPLAY", None)
    try:
        names = make_inputs(work, args.files)
        out = os.path.join(work, "out")
        rows = []
        for label, jobs in (("inkpair --jobs 0 (automatic)", "0"), ("inkpair --jobs 1", "1")):
            seconds = median_of(args.runs, out, [inkpair, "--jobs", jobs, "--output-dir", out] + names,
                                env)
            rows.append((label, seconds))
        magick = imagemagick()
        if magick:
            # One single-threaded process per core: xargs provides the parallelism.
            script = ('for f; do "%s" "$f" -profile "%s" -profile "%s" -depth 8 -compress none '
                      '"%s/$(basename "$f" .jpg)-cmyk.tif"; done'
                      % (magick, os.path.join(GS_ICC, "srgb.icc"),
                         os.path.join(GS_ICC, "default_cmyk.icc"), out))
            menv = dict(env, MAGICK_THREAD_LIMIT="1", OMP_NUM_THREADS="1")
            cmd = ["xargs", "-0", "-n", "4", "-P", str(cores()), "sh", "-c", script, "sh"]
            seconds = median_of(args.runs, out, cmd, menv, "\0".join(names).encode())
            rows.append(("ImageMagick, xargs -P %d" % cores(), seconds))

        print("%d JPEGs of %d x %d (%.1f megapixels), %d cores, median of %d runs"
              % (args.files, WIDTH, HEIGHT, WIDTH * HEIGHT / 1e6, cores(), args.runs))
        print("%-32s %9s %10s" % ("", "seconds", "files/s"))
        for name, seconds in rows:
            print("%-32s %9.2f %10.1f" % (name, seconds, args.files / seconds))
        if magick:
            print("inkpair automatic / ImageMagick: %.2f times the files per second"
                  % (rows[2][1] / rows[0][1]))
        else:
            print("ImageMagick not installed: no comparison")
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
