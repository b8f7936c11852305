#!/usr/bin/env python3
# Times the batch conversion of a 24-megapixel photograph-like image (the sample chart
# enlarged, with grain), whole process, median of several runs, with its peak memory, on 1, 2,
# 4 and all cores (taskset), for a JPEG without restart markers and for the same picture with
# a marker after every row of blocks. Beside them the decode-and-write floor of each file: the
# serial decode (djpeg to /dev/null) plus writing a file of the output's size (cp of the
# duotone). When ImageMagick is installed, its RGB -> CMYK conversion of the same file with
# the same profiles (sRGB to the press profile) for comparison. The file without markers is
# also set against libjpeg's entropy decoding alone (jpeg_decode_bench --entropy), which one
# thread must do for the whole of such a file, measured in the same rounds.
#   bench/batch_bench.py [--runs N] [--inkpair PATH] [--keep DIR]
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from benchsupport import GS_ICC, PhotoMaker, build_inkpair, imagemagick

WIDTH, HEIGHT = 6000, 4000


def run(cmd, env=None, stdout=subprocess.DEVNULL):
    """Wall time (s), peak resident memory (MiB) and CPU time (s) of one process."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, env=env, stdout=stdout, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("failed: %s\n%s" % (" ".join(cmd), err))
    return elapsed, usage.ru_maxrss / 1024.0, usage.ru_utime + usage.ru_stime


def median_of(runs, cmd, env=None, output=None, cpu=False):
    """Median wall time and the largest peak memory; with cpu, also the median CPU time."""
    results = []
    for _ in range(runs):
        # A new file each time: replacing one makes ext4 flush it at the rename.
        if output and os.path.exists(output):
            os.unlink(output)
        results.append(run(cmd, env))
    wall, mem = statistics.median(r[0] for r in results), max(r[1] for r in results)
    if cpu:
        return wall, mem, statistics.median(r[2] for r in results)
    return wall, mem


def make_inputs(work):
    photos = PhotoMaker(work)
    big = photos.jpeg(WIDTH, HEIGHT, os.path.join(work, "photo.jpg"), ("-quality", "90"))
    # The same pixels with a restart marker after every row of blocks, as many cameras write.
    markers = photos.jpeg(WIDTH, HEIGHT, os.path.join(work, "photo-rst.jpg"),
                          ("-quality", "90", "-restart", "1"))
    tif = photos.tiff(WIDTH, HEIGHT, os.path.join(work, "photo.tif"))
    tiny = photos.jpeg(16, 16, os.path.join(work, "tiny.jpg"))
    return big, markers, tif, tiny


def entropy_pass(bench, image):
    """Seconds of one serial entropy-only pass over the file."""
    out = subprocess.run([bench, "--entropy", image, "1"], check=True, capture_output=True,
                         text=True).stdout
    return float(out.split()[1])


def usable_cpus():
    return sorted(os.sched_getaffinity(0))


def pinned(cpus, cmd):
    """cmd limited to the first cpus of this process's set (all: unchanged)."""
    allowed = usable_cpus()
    if cpus >= len(allowed):
        return cmd
    return ["taskset", "-c", ",".join(str(c) for c in allowed[:cpus])] + cmd


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--inkpair", help="the program to time (default: a Release build)")
    parser.add_argument("--keep", help="folder for the inputs and outputs (default: temporary)")
    args = parser.parse_args()

    inkpair = args.inkpair or build_inkpair()
    work = args.keep or tempfile.mkdtemp(prefix="inkpair-bench.")
    os.makedirs(work, exist_ok=True)
    # A fresh configuration: the default press profile, no user settings.
    env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"))
    env.pop("DISPLAY", None)
    try:
        big, markers, tif, tiny = make_inputs(work)
        megapixels = WIDTH * HEIGHT / 1e6
        out = os.path.join(work, "out.tif")
        copy = os.path.join(work, "copy.tif")
        allcores = len(usable_cpus())
        cores = sorted(set(c for c in (1, 2, 4, 8, allcores) if c <= allcores))

        load_before = os.getloadavg()[0]
        _, fixed = median_of(3, [inkpair, "-o", out, tiny], env, out)
        median_of(1, [inkpair, "-o", out, big], env, out)  # warm the caches
        write_time, _ = median_of(args.runs, ["cp", out, copy], output=copy)
        entropybench = build_inkpair("jpeg_decode_bench")
        entropies = []
        inputs = (("no markers", big), ("restart markers", markers))
        floors = {}
        for name, image in inputs:
            decode, _ = median_of(args.runs, ["djpeg", "-outfile", os.devnull, image])
            floors[name] = decode + write_time
        # The two files take turns, so that a change in the machine's load meets both alike.
        runs = {}
        for n in cores:
            for _ in range(args.runs):
                entropies.append(entropy_pass(entropybench, big))
                for name, image in inputs:
                    runs.setdefault((name, n), []).append(
                        median_of(1, pinned(n, [inkpair, "-o", out, image]), env, out, cpu=True))
        times = {key: (statistics.median(r[0] for r in results), max(r[1] for r in results),
                       statistics.median(r[2] for r in results))
                 for key, results in runs.items()}
        entropy = statistics.median(entropies)
        tiff_time, tiff_mem = median_of(args.runs, [inkpair, "-o", out, tif], env, out)
        magick = imagemagick()
        magick_time = None
        if magick:
            cmd = [magick, big, "-profile", os.path.join(GS_ICC, "srgb.icc"),
                   "-profile", os.path.join(GS_ICC, "default_cmyk.icc"),
                   "-depth", "8", "-compress", "none", os.path.join(work, "magick.tif")]
            magick_time, _ = median_of(max(1, min(args.runs, 3)), cmd,
                                       output=os.path.join(work, "magick.tif"))

        print("%d x %d (%.0f megapixels), median of %d runs, %d cores usable, "
              "load average %.1f before and %.1f after (other work on the machine)"
              % (WIDTH, HEIGHT, megapixels, args.runs, allcores, load_before, os.getloadavg()[0]))
        print("decode-and-write floor (serial): no markers %.3f s, restart markers %.3f s "
              "(writing the %.0f MB TIFF: %.3f s)"
              % (floors["no markers"], floors["restart markers"],
                 os.path.getsize(out) / 1e6, write_time))
        print("entropy decoding alone (serial, no markers): %.3f s" % entropy)
        print("%-18s %6s %9s %8s %10s %8s %10s" % ("JPEG in", "cores", "seconds", "/ floor",
                                                   "/ entropy", "CPU s", "peak MiB"))
        for name in ("no markers", "restart markers"):
            for n in cores:
                t, mem, cpu = times[name, n]
                versus = "%10.2f" % (t / entropy) if name == "no markers" else "%10s" % "-"
                print("%-18s %6d %9.3f %8.2f %s %8.3f %10.1f"
                      % (name, n, t, t / floors[name], versus, cpu, mem))
        print("TIFF in, all cores: %.3f s, %.1f MiB peak" % (tiff_time, tiff_mem))
        print("inkpair fixed size (16 x 16 JPEG): %.1f MiB" % fixed)
        print("targets: no markers, all cores <= 1.15 x floor: %.2f; 2 cores <= 2 x floor: %.2f; "
              "restart markers, all cores below the serial floor: %.2f"
              % (times["no markers", allcores][0] / floors["no markers"],
                 times["no markers", min(2, allcores)][0] / floors["no markers"],
                 times["restart markers", allcores][0] / floors["restart markers"]))
        print("target: no markers within 1.3 x the entropy pass: "
              + ", ".join("%d cores %.2f" % (n, times["no markers", n][0] / entropy)
                          for n in cores if n > 1))
        if magick_time:
            print("ImageMagick (%.3f s) / inkpair, all cores: %.2f (target at least 2)"
                  % (magick_time, magick_time / times["no markers", allcores][0]))
        else:
            print("ImageMagick not installed: no comparison")
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
