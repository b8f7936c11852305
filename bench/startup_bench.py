#!/usr/bin/env python3
# Times the command-line program's start without a display: `inkpair --bad-option`,
# `inkpair -v` and the dynamic loader's own count of its part (LD_DEBUG=statistics, in the
# processor's cycles and in milliseconds at the nominal rate; it leaves out much of the cost
# of mapping the libraries), beside /bin/true and, with --reference, another build. Median
# of many runs.
#   bench/startup_bench.py [--runs N] [--inkpair PATH] [--reference PATH]
import argparse
import os
import re
import statistics
import subprocess
import time

from benchsupport import build_inkpair


def wall(cmd, env, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return statistics.median(times) * 1000


def loader_cycles(cmd, env, runs):
    cycles = []
    for _ in range(runs):
        err = subprocess.run(cmd, env=dict(env, LD_DEBUG="statistics"), stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE).stderr.decode(errors="replace")
        found = re.findall(r"total startup time in dynamic loader: ([0-9]+) cycles", err)
        if found:
            cycles.append(int(found[0]))
    return statistics.median(cycles) if cycles else 0


def cycles_per_ms():
    """The rate of the counter LD_DEBUG reads, from /proc/cpuinfo's nominal clock."""
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("cpu MHz"):
                return float(line.split(":")[1]) * 1000
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--runs", type=int, default=41)
    parser.add_argument("--inkpair", help="the program to time (default: a Release build)")
    parser.add_argument("--reference", help="another build to time beside it")
    args = parser.parse_args()
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("GTK_MODULES", None)
    programs = [("inkpair", args.inkpair or build_inkpair())]
    if args.reference:
        programs.append(("reference", args.reference))
    rate = cycles_per_ms()
    print("median of %d runs, load average %.1f" % (args.runs, os.getloadavg()[0]))
    print("/bin/true: %.2f ms" % wall(["/bin/true"], env, args.runs))
    for who, program in programs:
        bad = wall([program, "--bad-option"], env, args.runs)
        version = wall([program, "-v"], env, args.runs)
        cycles = loader_cycles([program, "-v"], env, args.runs)
        print("%-10s --bad-option %.2f ms, -v %.2f ms, dynamic loader %.0f cycles (%.2f ms)"
              % (who, bad, version, cycles, cycles / rate if rate else 0))


if __name__ == "__main__":
    main()
