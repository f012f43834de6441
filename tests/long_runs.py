#!/usr/bin/env python3
"""Runs the long forms of the link and signal tests (VESKTERM_LONG_RUNS=1):
minutes of a full line, of a pty and a modem going away and coming back,
gigabytes without FEND, an hour of a silent modem, two hundred stops at
random moments. Each test runs in a process of its own, all at once; what
each printed (descriptors, resident memory, processor time) and how long it
took is shown at the end, and the exit code is 1 when one failed.

    tests/long_runs.py [--build build] [FILTER]     (FILTER as --gtest_filter takes it)
"""
import argparse
import concurrent.futures
import os
import subprocess
import sys
import time


def tests_of(binary, gtest_filter):
    listed = subprocess.run([binary, "--gtest_list_tests", "--gtest_filter=" + gtest_filter],
                            capture_output=True, text=True, check=True).stdout
    names, suite = [], ""
    for line in listed.splitlines():
        if not line.startswith(" "):
            suite = line.strip()
        elif line.strip():
            names.append(suite + line.strip().split()[0])
    return names


def run(binary, name):
    started = time.time()
    env = dict(os.environ, VESKTERM_LONG_RUNS="1")
    r = subprocess.run([binary, "--gtest_filter=" + name], capture_output=True, text=True, env=env)
    return name, r.returncode, time.time() - started, r.stdout + r.stderr


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("filter", nargs="?", default="LinkFaults.*:StopSignals.*")
    args = parser.parse_args()
    binary = os.path.join(args.build, "tests", "test_app")
    names = tests_of(binary, args.filter)
    print("running %d long tests at once: %s" % (len(names), " ".join(names)), flush=True)
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(names) or 1) as pool:
        results = list(pool.map(lambda n: run(binary, n), names))
    failed = 0
    for name, code, seconds, output in results:
        print("== %s: %s in %.0f s" % (name, "ok" if code == 0 else "FAILED", seconds))
        for line in output.splitlines():
            if code != 0 or ("descriptors" in line or "processor time" in line):
                print("   " + line)
        failed += code != 0
    print("%d passed, %d failed" % (len(results) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
