#!/usr/bin/env python3
# Times the command-line program's start without a display: from the spawn to the start of
# main (the program prints the clock there when INKPAIR_MAIN_CLOCK is set, as only this
# bench does), `inkpair --bad-option` and `inkpair -v` to their exit, beside /bin/true; the
# dynamic loader's own count of its part (LD_DEBUG=statistics, at the nominal clock; it
# leaves out most of the cost of mapping the libraries) and the libraries loaded at start.
# The programs take turns, so that other work on the machine meets them alike; medians.
#   bench/startup_bench.py [--runs N] [--inkpair PATH] [--reference PATH]
import argparse
import os
import re
import statistics
import subprocess
import time

from benchsupport import build_inkpair

TARGET_MAIN_MS = 3.0
TARGET_BAD_OPTION_MS = 4.0


def spawn(cmd, env):
    """Milliseconds to the exit, and to the start of main when the program says."""
    read, write = os.pipe()
    actions = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
               (os.POSIX_SPAWN_DUP2, write, 2)]
    start = time.monotonic_ns()
    pid = os.posix_spawn(cmd[0], cmd, env, file_actions=actions)
    os.close(write)
    err = b""
    while True:
        chunk = os.read(read, 65536)
        if not chunk:
            break
        err += chunk
    os.waitpid(pid, 0)
    end = time.monotonic_ns()
    os.close(read)
    first = err.split(b"\n", 1)[0]
    tomain = (int(first[5:]) - start) / 1e6 if first.startswith(b"main ") else None
    return (end - start) / 1e6, tomain


def loader(cmd, env, runs):
    """Median cycles of the dynamic loader, and the libraries it loaded."""
    cycles = []
    libraries = 0
    for _ in range(runs):
        err = subprocess.run(cmd, env=dict(env, LD_DEBUG="statistics,files"),
                             stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE).stderr.decode(errors="replace")
        found = re.findall(r"total startup time in dynamic loader: ([0-9]+) cycles", err)
        if found:
            cycles.append(int(found[0]))
        libraries = len(set(re.findall(r"file=(\S+) \[0\];  needed by", err)))
    return (statistics.median(cycles) if cycles else 0), libraries


def cycles_per_ms():
    """The rate of the counter LD_DEBUG reads, from /proc/cpuinfo's nominal clock."""
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("cpu MHz"):
                return float(line.split(":")[1]) * 1000
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--runs", type=int, default=201)
    parser.add_argument("--inkpair", help="the program to time (default: a Release build)")
    parser.add_argument("--reference", help="another build to time beside it")
    args = parser.parse_args()
    env = dict(os.environ, INKPAIR_MAIN_CLOCK="1")
    env.pop("DISPLAY", None)
    env.pop("GTK_MODULES", None)
    programs = [("inkpair", args.inkpair or build_inkpair())]
    if args.reference:
        programs.append(("reference", args.reference))
    commands = [("/bin/true", ["/bin/true"])]
    for who, program in programs:
        commands += [(who + " --bad-option", [program, "--bad-option"]),
                     (who + " -v", [program, "-v"])]
    load = os.getloadavg()[0]
    results = {name: [] for name, _ in commands}
    for _ in range(args.runs):
        for name, cmd in commands:
            results[name].append(spawn(cmd, env))
    rate = cycles_per_ms()
    print("median of %d runs, load average %.1f before and %.1f after (other work on the "
          "machine)" % (args.runs, load, os.getloadavg()[0]))
    print("%-24s %10s %10s" % ("", "to exit", "to main"))
    for name, _ in commands:
        total = statistics.median(r[0] for r in results[name])
        starts = [r[1] for r in results[name] if r[1] is not None]
        tomain = "%8.2f ms" % statistics.median(starts) if starts else "%10s" % "-"
        print("%-24s %7.2f ms %s" % (name, total, tomain))
    for who, program in programs:
        cycles, libraries = loader([program, "-v"], env, 21)
        print("%s: %d libraries at start, dynamic loader %.0f cycles (%.2f ms)"
              % (who, libraries, cycles, cycles / rate if rate else 0))
    who = programs[0][0]
    tomain = statistics.median(r[1] for r in results[who + " --bad-option"])
    bad = statistics.median(r[0] for r in results[who + " --bad-option"])
    print("targets: start to main under %.0f ms: %.2f ms; --bad-option under %.0f ms: %.2f ms"
          % (TARGET_MAIN_MS, tomain, TARGET_BAD_OPTION_MS, bad))


if __name__ == "__main__":
    main()
