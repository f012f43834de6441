#!/usr/bin/env python3
"""Two builds of veskterm, the same frames: is every output byte the same?

Runs a reference program and a candidate over the frames of both mixes of
tools/make_bench_frames, each in the runs of the whole-program benchmark
(defaults, BCRx off, every switch on with --aprs, --format tnc2, --format
json), from the capture (--pcap: the frames' own times, 50 ms apart) and
from the KISS stream (--file), the clock fixed (VESKTERM_FIXED_TIME), and compares
standard output, standard error, the exit code and the whole data
directory (every file's name and bytes) of each pair of runs.

  python3 bench/same_output.py --reference OLD/veskterm --candidate NEW/veskterm \\
      --generator build-bench/tools/make_bench_frames [--frames 20000]

Speed work keeps what the program shows and stores: run this before each
commit of it. Prints one line per run and exits 1 on the first difference
it lists.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from whole_program import EVERY_SWITCH, MIXES  # noqa: E402

RUNS = {
    "defaults": ("", ["--plain"]),
    "BCRx off": ("BCRx=FALSE\n", ["--plain"]),
    "every switch": (None, ["--plain", "--aprs"]),
    "tnc2": ("", ["--format", "tnc2"]),
    "json": ("", ["--format", "json"]),
}


def tree(root):
    """Every file under root: relative path -> bytes."""
    files = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, root)] = f.read()
    return files


def run(program, link, settings, options, work, label):
    d = os.path.join(work, label)
    os.mkdir(d)
    if settings:
        with open(os.path.join(d, "Vesk.Ini"), "w") as f:
            f.write(settings)
    env = dict(os.environ)
    env.pop("NO_COLOR", None)
    # The clock fixed: a capture's frames keep their own times, the stream's
    # all arrive at that moment, and Vesk.Ini's first line holds it.
    env["VESKTERM_FIXED_TIME"] = "1996-12-21 09:05:07"
    done = subprocess.run([program] + options + link + ["--dir", d], stdin=subprocess.DEVNULL,
                          capture_output=True, env=env)
    return done.returncode, done.stdout, done.stderr, tree(d)


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--reference", required=True)
    p.add_argument("--candidate", required=True)
    p.add_argument("--generator", required=True, help="tools/make_bench_frames of either build")
    p.add_argument("--frames", type=int, default=20000)
    p.add_argument("--work", default="/dev/shm" if os.path.isdir("/dev/shm") else None)
    args = p.parse_args()
    work = tempfile.mkdtemp(prefix="veskterm-same-", dir=args.work)
    differences = 0
    try:
        for mix, base in MIXES.items():
            frames = os.path.join(work, mix)
            subprocess.run([args.generator, "--mix", mix, str(args.frames), frames], check=True,
                           stderr=subprocess.DEVNULL)
            for link in (["--pcap", frames + ".pcap"], ["--file", frames + ".kiss"]):
                for name, (extra, options) in RUNS.items():
                    settings = EVERY_SWITCH if extra is None else base + extra
                    label = f"{mix}, {link[0]}, {name}"
                    tag = label.replace(", ", "_").replace(" ", "-").replace("--", "")
                    ref = run(args.reference, link, settings, options, work, tag + "-ref")
                    new = run(args.candidate, link, settings, options, work, tag + "-new")
                    problems = []
                    for what, a, b in (("exit code", ref[0], new[0]), ("stdout", ref[1], new[1]),
                                       ("stderr", ref[2], new[2])):
                        if a != b:
                            at = first_difference(a, b) if isinstance(a, bytes) else ""
                            problems.append(f"{what} differs" + (f" at byte {at}" if at != "" else ""))
                    if ref[3].keys() != new[3].keys():
                        problems.append(f"files differ: only in reference {sorted(ref[3].keys() - new[3].keys())[:5]}, "
                                        f"only in candidate {sorted(new[3].keys() - ref[3].keys())[:5]}")
                    for path in sorted(ref[3].keys() & new[3].keys()):
                        if ref[3][path] != new[3][path]:
                            problems.append(f"{path} differs at byte {first_difference(ref[3][path], new[3][path])}")
                    print(f"{label}: {len(ref[1])} bytes out, {len(ref[3])} files: "
                          + ("same" if not problems else "; ".join(problems[:6])))
                    differences += bool(problems)
                    shutil.rmtree(os.path.join(work, tag + "-ref"))
                    shutil.rmtree(os.path.join(work, tag + "-new"))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{differences} runs differ" if differences else "every run the same")
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
