#!/usr/bin/env python3
# Times plates for a 600 ppi A4 page (4961 x 7016, about 35 megapixels a plate), whole
# process, median of several runs: the contone plate pair (8-bit TIFF) against the same pair
# screened (round dots, 85 lpi) and error-diffused, as 1-bit CCITT Group 4 and uncompressed
# TIFF, and the two-plate PDF contone and screened. The source is an uncompressed TIFF of the
# page at 600 ppi, so no resampling is timed.
#   bench/plates_bench.py [--runs N] [--inkpair PATH] [--cores LIST]
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

from benchsupport import PhotoMaker, build_inkpair

WIDTH, HEIGHT = 4961, 7016


def timed(cmd, outputs):
    for o in outputs:
        if os.path.exists(o):
            os.unlink(o)
    start = time.perf_counter()
    r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if r.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(cmd), r.stderr.decode(errors="replace")))
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--inkpair")
    parser.add_argument("--cores", help="taskset CPU list, e.g. 0-3")
    args = parser.parse_args()
    exe = args.inkpair or build_inkpair()
    with tempfile.TemporaryDirectory() as work:
        page = PhotoMaker(work).tiff(WIDTH, HEIGHT, os.path.join(work, "page.tif"))
        for tag in ("282", "283"):
            subprocess.run(["tiffset", "-s", tag, "600", page], check=True)
        subprocess.run(["tiffset", "-s", "296", "2", page], check=True)
        prefix = ["taskset", "-c", args.cores] if args.cores else []
        plates = [os.path.join(work, "p-Black.tif"), os.path.join(work, "p-Ink.tif")]
        cases = [
            ("contone plates (8-bit TIFF)", ["--plates"], plates),
            ("screened plates, 85 lpi (1-bit G4)", ["--plates", "--screen", "85"], plates),
            ("screened plates, 85 lpi (1-bit none)", ["--plates", "--screen", "85",
                                                       "--compress", "none"], plates),
            ("dithered plates (1-bit G4)", ["--plates", "--dither"], plates),
            ("dithered plates (1-bit none)", ["--plates", "--dither", "--compress", "none"],
             plates),
        ]
        pdf = [os.path.join(work, "p.pdf")]
        pdfcases = [("two-plate PDF, contone", [], pdf),
                    ("two-plate PDF, screened 85 lpi", ["--screen", "85"], pdf)]
        results = {}
        for label, opts, outs in cases + pdfcases:
            target = outs[0] if outs is pdf else os.path.join(work, "p.tif")
            cmd = prefix + [exe] + opts + ["-o", target, page]
            times = [timed(cmd, outs) for _ in range(args.runs)]
            results[label] = statistics.median(times)
        base = results[cases[0][0]]
        basepdf = results[pdfcases[0][0]]
        print("| %d x %d at 600 ppi%s | seconds | / contone |" %
              (WIDTH, HEIGHT, ", cores " + args.cores if args.cores else ""))
        print("|---|---|---|")
        for label, _, outs in cases + pdfcases:
            ref = basepdf if outs is pdf else base
            print("| %s | %.3f | %.2f |" % (label, results[label], results[label] / ref))


if __name__ == "__main__":
    main()
