#!/usr/bin/env python3
"""The most memory a start takes: the peak resident size of the program headless, for a first start
through the opening to the meadow (bench/first-start.script, a fresh data directory) and for a
returning player (bench/returning.script, the data that first start left), both in this run; the
returning player is the baseline. A first start should need no more than 48 MB. Sizes are as
/usr/bin/time -v prints the maximum resident set size, in kB (1024 bytes), and MB here is a thousand
of those, the unit the aim is set in.

    python3 bench/peak_memory.py [--exe build/usagi]
"""
import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
AIM_MB = 48.0


def peak_kb(exe, data_dir, script):
    """Runs one headless start and returns its peak resident size in kB."""
    child = subprocess.Popen([exe, "--headless", "--seed", "7", "--epoch", "1900000000", "--data-dir", data_dir,
                              "--script", os.path.join(HERE, script)],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"{script}: the program ended with status {child.returncode}")
    return usage.ru_maxrss  # in kB on Linux


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--exe", default=os.path.join(HERE, "..", "build", "usagi"))
    args = parser.parse_args()
    if not os.access(args.exe, os.X_OK):
        sys.exit(f"{args.exe}: no program there (make build first)")
    with tempfile.TemporaryDirectory(prefix="usagi-memory-") as data:
        first = peak_kb(args.exe, data, "first-start.script")
        returning = peak_kb(args.exe, data, "returning.script")
    print(f"{'start':16s} {'peak kB':>9s} {'MB':>6s} {'x returning':>12s}")
    print(f"{'returning':16s} {returning:9d} {returning / 1000:6.1f} {1.0:12.2f}")
    over = "  over the aim of %.0f MB" % AIM_MB if first / 1000 > AIM_MB else ""
    print(f"{'first start':16s} {first:9d} {first / 1000:6.1f} {first / returning:12.2f}{over}")


if __name__ == "__main__":
    main()
