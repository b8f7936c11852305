#!/usr/bin/env python3
# Times compressed output against the uncompressed TIFF of the same run: the batch conversion
# of a 24-megapixel photograph-like JPEG to an uncompressed TIFF, --compress lzw,
# --compress deflate and a PDF, on 2, 4, 8 and all cores (taskset), median of several runs
# taking turns, with the peak memory and CPU time of each. With --reference, another build of
# the program (an older one) is timed in the same turns, and its files are compared with ours
# (the PDFs made at one creation time).
#   bench/compress_bench.py [--runs N] [--inkpair PATH] [--reference PATH] [--keep DIR]
import argparse
import filecmp
import os
import shutil
import statistics
import tempfile

from batch_bench import WIDTH, HEIGHT, median_of, pinned, usable_cpus
from benchsupport import PhotoMaker, build_inkpair

OUTPUTS = (("TIFF", "out.tif", ()), ("LZW", "out.tif", ("--compress", "lzw")),
           ("Deflate", "out.tif", ("--compress", "deflate")), ("PDF", "out.pdf", ()))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--inkpair", help="the program to time (default: a Release build)")
    parser.add_argument("--reference", help="another build to time beside it")
    parser.add_argument("--keep", help="folder for the inputs and outputs (default: temporary)")
    args = parser.parse_args()

    programs = [("inkpair", args.inkpair or build_inkpair())]
    if args.reference:
        programs.append(("reference", args.reference))
    work = args.keep or tempfile.mkdtemp(prefix="inkpair-bench.")
    os.makedirs(work, exist_ok=True)
    env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"),
               SOURCE_DATE_EPOCH="1767225600")
    env.pop("DISPLAY", None)
    try:
        photo = PhotoMaker(work).jpeg(WIDTH, HEIGHT, os.path.join(work, "photo.jpg"),
                                      ("-quality", "90"))
        allcores = len(usable_cpus())
        cores = sorted(set(c for c in (2, 4, 8, allcores) if c <= allcores))
        load_before = os.getloadavg()[0]
        for _, program in programs:  # warm the caches
            median_of(1, [program, "-o", os.path.join(work, "out.tif"), photo], env)

        runs = {}
        for n in cores:
            for _ in range(args.runs):
                for who, program in programs:
                    for kind, name, options in OUTPUTS:
                        out = os.path.join(work, who + "-" + name)
                        cmd = pinned(n, [program, "-o", out] + list(options) + [photo])
                        runs.setdefault((who, kind, n), []).append(
                            median_of(1, cmd, env, out, cpu=True))
        times = {key: (statistics.median(r[0] for r in results), max(r[1] for r in results),
                       statistics.median(r[2] for r in results))
                 for key, results in runs.items()}

        print("%d x %d JPEG, median of %d runs, %d cores usable, load average %.1f before and "
              "%.1f after (other work on the machine)"
              % (WIDTH, HEIGHT, args.runs, allcores, load_before, os.getloadavg()[0]))
        print("%-10s %-8s %6s %9s %9s %10s %8s %7s" % ("program", "output", "cores", "seconds",
                                                       "/ TIFF", "peak MiB", "/ TIFF", "CPU s"))
        for who, _ in programs:
            for n in cores:
                plain, plainmem, _ = times[who, "TIFF", n]
                for kind, _, _ in OUTPUTS:
                    t, mem, cpu = times[who, kind, n]
                    print("%-10s %-8s %6d %9.3f %9.2f %10.1f %8.2f %7.2f"
                          % (who, kind, n, t, t / plain, mem, mem / plainmem, cpu))
        for kind, name, options in OUTPUTS:
            out = os.path.join(work, "inkpair-" + name)
            # The last run wrote the last kind to that name: write each once more to compare.
            median_of(1, [programs[0][1], "-o", out] + list(options) + [photo], env, out)
            print("%s: %d bytes" % (kind, os.path.getsize(out)), end="")
            if args.reference:
                ref = os.path.join(work, "reference-" + name)
                median_of(1, [args.reference, "-o", ref] + list(options) + [photo], env, ref)
                print(", %s the reference's" % ("identical to" if filecmp.cmp(out, ref, False)
                                                else "DIFFERENT from"), end="")
            print()
        print("targets, all cores: LZW and Deflate at most 1.5 x TIFF (%.2f, %.2f), PDF at most "
              "2 x TIFF (%.2f) and 1.5 x its peak memory (%.2f)"
              % (times["inkpair", "LZW", allcores][0] / times["inkpair", "TIFF", allcores][0],
                 times["inkpair", "Deflate", allcores][0] / times["inkpair", "TIFF", allcores][0],
                 times["inkpair", "PDF", allcores][0] / times["inkpair", "TIFF", allcores][0],
                 times["inkpair", "PDF", allcores][1] / times["inkpair", "TIFF", allcores][1]))
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
