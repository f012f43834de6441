#!/usr/bin/env python3
"""Runs fuzz targets for a chosen time, several at once, and says what each
did: executions, executions a second, covered edges ("cov" of libFuzzer),
features and the size of its corpus, and whether it found anything.

    fuzz/run_targets.py --build build-fuzz --seconds 1800 --jobs 12 [NAME ...]

Each target runs from its seed corpus fuzz/corpus/NAME and its own corpus
BUILD/corpus/NAME, which keeps what it finds; its output goes to
BUILD/logs/NAME.log, a crashing, leaking or hanging input (one running longer
than 10 s) to BUILD/artifacts/NAME-*. The table goes to standard output and
to BUILD/logs/summary.txt, which keeps the last run of every target; the
exit code is 1 when a target failed.
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import time

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))


def targets():
    names = [f[len("fuzz_"):-len(".cpp")] for f in os.listdir(os.path.join(ROOT, "fuzz"))
             if f.startswith("fuzz_") and f.endswith(".cpp")]
    return sorted(names)


def symbolizer():
    for path in ("/usr/bin/llvm-symbolizer", "/usr/lib/llvm-14/bin/llvm-symbolizer"):
        if os.access(path, os.X_OK):
            return path
    return None


def run(build, name, seconds):
    corpus = os.path.join(build, "corpus", name)
    seeds = os.path.join(ROOT, "fuzz", "corpus", name)
    artifacts = os.path.join(build, "artifacts")
    log = os.path.join(build, "logs", name + ".log")
    for d in (corpus, seeds, artifacts, os.path.dirname(log)):
        os.makedirs(d, exist_ok=True)
    env = dict(os.environ)
    env.setdefault("ASAN_OPTIONS", "detect_leaks=1")
    env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1")
    if symbolizer():
        env.setdefault("ASAN_SYMBOLIZER_PATH", symbolizer())
    command = [os.path.join(build, "fuzz", "fuzz_" + name), "-max_total_time=%d" % seconds, "-timeout=10",
               "-print_final_stats=1", "-artifact_prefix=%s/%s-" % (artifacts, name), corpus, seeds]
    started = time.time()
    with open(log, "w") as out:
        code = subprocess.call(command, stdout=out, stderr=subprocess.STDOUT, env=env)
    return name, code, time.time() - started, log


def summary(name, code, elapsed, log):
    text = open(log, errors="replace").read()
    stat = dict(re.findall(r"^stat::(\w+):\s+(\d+)", text, re.M))
    cov = re.findall(r"cov: (\d+) ft: (\d+) corp: (\d+)/", text)
    edges, features, corpus = cov[-1] if cov else ("?", "?", "?")
    return "%-16s %8s %10s %8s %8s %8s %8s  %s" % (
        name, "%.1f" % (elapsed / 60), stat.get("number_of_executed_units", "?"),
        stat.get("average_exec_per_sec", "?"), edges, features, corpus, "ok" if code == 0 else "FAILED (%s)" % log)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build-fuzz")
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("names", nargs="*")
    args = parser.parse_args()
    names = args.names or targets()
    unknown = [n for n in names if n not in targets()]
    if unknown:
        print("no such fuzz target: %s" % " ".join(unknown), file=sys.stderr)
        return 64
    print("fuzzing %s for %d s each, %d at once" % (" ".join(names), args.seconds, args.jobs), flush=True)
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        results = list(pool.map(lambda n: run(args.build, n, args.seconds), names))
    head = "%-16s %8s %10s %8s %8s %8s %8s  %s" % ("target", "minutes", "runs", "runs/s", "edges", "features",
                                                   "corpus", "result")
    rows = [summary(*r) for r in results]
    sys.stdout.write("\n".join([head] + rows) + "\n")
    # The kept table holds the last run of every target: a run of some
    # targets replaces their rows and leaves the others'.
    kept = os.path.join(args.build, "logs", "summary.txt")
    table = {row.split()[0]: row for row in rows}
    if os.path.exists(kept):
        for row in open(kept).read().splitlines()[1:]:
            if row.split() and row.split()[0] not in table:
                table[row.split()[0]] = row
    with open(kept, "w") as f:
        f.write("\n".join([head] + [table[n] for n in sorted(table)]) + "\n")
    return 1 if any(code != 0 for _, code, _, _ in results) else 0


if __name__ == "__main__":
    sys.exit(main())
