#!/usr/bin/env python3
"""The whole program against the analyser, side by side on the same frames.

Generates N frames of the sample channel's mix as a KISS stream and as a
capture of link type 202 (tools/make_bench_frames), then times, in
interleaved repetitions:

  veskterm --plain --file STREAM   every display switch on (a Vesk.Ini in a
                                   fresh --dir for every run), output to /dev/null
  the same with the defaults       a fresh --dir without a Vesk.Ini: the
                                   settings a new station starts with
  kiss_floor STREAM                reads, unescapes, one line per frame of the
                                   same size as veskterm's, decodes nothing
  tshark -r CAPTURE                one-line summaries
  tshark -V -r CAPTURE             the full dissection

and prints the medians, frames per second and the ratios to both tshark
runs; then the instructions per frame (valgrind --tool=callgrind, its count
over the frames) and the maximum resident memory of each size (getrusage of
the child). `make bench` runs it after the Google Benchmark programs;
bench/README.md says how to read the table.
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

# Every display switch on: bodies, binary and compressed bodies, frames
# without data, broadcast bodies, TCP/IP headers, spy, mail spy, broadcast
# reception, status messages.
SETTINGS = """AxBody=TRUE
Binaer=TRUE
Spy=TRUE
BCRx=TRUE
MailSpy=TRUE
ShowAX=TRUE
ShowFremdPID=TRUE
COMP=TRUE
ShowBC=TRUE
ShowIP=TRUE
ShowBCBody=TRUE
ShowTCPIPHeader=TRUE
OnlyDataFrames=FALSE
Beep=TRUE
SystemMeldungen=TRUE
IdxHTML=TRUE
"""

ALL_ON = "veskterm, every switch"
DEFAULTS = "veskterm, defaults"


class Bench:
    def __init__(self, args):
        self.args = args
        build = os.path.abspath(args.build)
        self.veskterm = os.path.join(build, "veskterm")
        self.generator = os.path.join(build, "tools", "make_bench_frames")
        self.floor = os.path.join(build, "bench", "kiss_floor")
        for path in (self.veskterm, self.generator, self.floor):
            if not os.access(path, os.X_OK):
                sys.exit(f"whole_program: {path} is missing (build with -DVESK_BENCH=ON)")
        self.tshark = shutil.which("tshark")
        self.valgrind = shutil.which("valgrind")
        self.time = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None
        self.work = tempfile.mkdtemp(prefix="veskterm-bench-", dir=args.work)
        self.runs = 0
        self.line_bytes = {}

    def close(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def frames(self, n):
        base = os.path.join(self.work, f"frames-{n}")
        if not os.path.exists(base + ".pcap"):
            subprocess.run([self.generator, str(n), base], check=True, stderr=subprocess.DEVNULL)
        return base + ".kiss", base + ".pcap"

    def data_dir(self, every_switch=True):
        self.runs += 1
        d = os.path.join(self.work, f"dir-{self.runs}")
        os.mkdir(d)
        if every_switch:
            with open(os.path.join(d, "Vesk.Ini"), "w") as f:
                f.write(SETTINGS)
        return d

    @staticmethod
    def run(command, stdout=subprocess.DEVNULL):
        """Seconds of wall time."""
        start = time.perf_counter()
        done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.DEVNULL)
        seconds = time.perf_counter() - start
        if done.returncode != 0:
            sys.exit(f"whole_program: {' '.join(command)} ended with {done.returncode}")
        return seconds

    def resident(self, command):
        """The child's maximum resident set in KB. GNU time reads it (its
        getrusage of the child): a child forked from this script would
        count the interpreter's pages too, before its exec."""
        out = os.path.join(self.work, "time.out")
        self.run([self.time, "-f", "%M", "-o", out] + command)
        with open(out) as f:
            return int(f.read().split()[-1])

    def veskterm_command(self, n, every_switch=True):
        kiss, _ = self.frames(n)
        return [self.veskterm, "--plain", "--file", kiss, "--dir", self.data_dir(every_switch)]

    def floor_command(self, n):
        kiss, _ = self.frames(n)
        return [self.floor, "--line-bytes", str(self.output_per_frame(n)), kiss]

    def output_per_frame(self, n):
        """veskterm's output bytes per frame, for the floor's lines."""
        if n not in self.line_bytes:
            out = os.path.join(self.work, "output.txt")
            with open(out, "wb") as f:
                self.run(self.veskterm_command(n), stdout=f)
            self.line_bytes[n] = max(1, round(os.path.getsize(out) / n))
            os.remove(out)
        return self.line_bytes[n]

    def programs(self, n):
        _, pcap = self.frames(n)
        rows = [(ALL_ON, lambda: self.veskterm_command(n)),
                (DEFAULTS, lambda: self.veskterm_command(n, every_switch=False)),
                ("kiss_floor", lambda: self.floor_command(n))]
        if self.tshark:
            rows.append(("tshark -r", lambda: [self.tshark, "-r", pcap]))
            rows.append(("tshark -V -r", lambda: [self.tshark, "-V", "-r", pcap]))
        return rows

    def speed(self):
        n = self.args.frames
        kiss, pcap = self.frames(n)
        rows = self.programs(n)
        times = {name: [] for name, _ in rows}
        for name, command in rows:  # warm the page cache
            self.run(command())
        order = list(rows)
        rng = random.Random(4711)
        for _ in range(self.args.repetitions):
            rng.shuffle(order)
            for name, command in order:
                times[name].append(self.run(command()))
        medians = {name: statistics.median(t) for name, t in times.items()}
        print(f"\nWhole program, {n} frames (KISS stream {os.path.getsize(kiss) / 1e6:.1f} MB, "
              f"capture {os.path.getsize(pcap) / 1e6:.1f} MB), {self.args.repetitions} interleaved "
              f"repetitions, medians; veskterm writes {self.output_per_frame(n)} bytes per frame, "
              f"and so does the floor:")
        print(f"  {'program':<26} {'seconds':>8} {'spread':>7} {'frames/s':>10} "
              f"{'tshark -r /':>12} {'tshark -V /':>12}")
        for name, _ in rows:
            m = medians[name]
            spread = (max(times[name]) - min(times[name])) / m * 100 if m else 0
            ratio_r = f"{medians['tshark -r'] / m:12.2f}" if "tshark -r" in medians else f"{'-':>12}"
            ratio_v = f"{medians['tshark -V -r'] / m:12.2f}" if "tshark -V -r" in medians else f"{'-':>12}"
            print(f"  {name:<26} {m:8.3f} {spread:6.0f}% {n / m:10.0f} {ratio_r} {ratio_v}")
        if not self.tshark:
            print("  (tshark is not installed: no ratios; `make bench` installs it)")

    def instructions(self):
        n = self.args.callgrind_frames
        if not self.valgrind:
            print("\nInstructions per frame: valgrind is not installed")
            return
        print(f"\nInstructions per frame (valgrind --tool=callgrind, {n} frames, start-up included):")
        rows = [(ALL_ON, self.veskterm_command(n)), (DEFAULTS, self.veskterm_command(n, every_switch=False)),
                ("kiss_floor", self.floor_command(n))]
        if self.args.callgrind_analyser and self.tshark:
            rows.append(("tshark -r", [self.tshark, "-r", self.frames(n)[1]]))
        for name, command in rows:
            out = os.path.join(self.work, "callgrind.out")
            self.run([self.valgrind, "--tool=callgrind", f"--callgrind-out-file={out}"] + command)
            total = None
            with open(out) as f:
                for line in f:
                    if line.startswith(("summary:", "totals:")):
                        total = int(line.split()[1])
            os.remove(out)
            print(f"  {name:<26} {total / n:10.0f}" if total else f"  {name:<26} (no count)")

    def memory(self):
        sizes = self.args.memory_sizes
        if not self.time:
            print("\nMaximum resident memory: GNU time (/usr/bin/time, Debian package time) is not installed")
            return
        rows = [ALL_ON, "kiss_floor"] + (["tshark -r", "tshark -V -r"] if self.tshark else [])
        print("\nMaximum resident memory, MB (every switch on; the analyser only up to "
              f"{self.args.analyser_memory_frames} frames):")
        print(f"  {'program':<26}" + "".join(f"{s:>12}" for s in sizes))
        table = {name: [] for name in rows}
        for n in sizes:
            programs = dict(self.programs(n))
            for name in rows:
                if name.startswith("tshark") and n > self.args.analyser_memory_frames:
                    table[name].append(None)
                    continue
                table[name].append(self.resident(programs[name]()) / 1024)
        for name in rows:
            cells = "".join(f"{v:12.1f}" if v is not None else f"{'-':>12}" for v in table[name])
            print(f"  {name:<26}{cells}")


def sizes(text):
    return [int(s) for s in text.split(",") if s]


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default="build-bench", help="the build folder (with -DVESK_BENCH=ON)")
    p.add_argument("--frames", type=int, default=200000, help="frames of the speed comparison")
    p.add_argument("--repetitions", type=int, default=5)
    p.add_argument("--memory-sizes", type=sizes, default=[20000, 200000, 1000000])
    p.add_argument("--analyser-memory-frames", type=int, default=200000,
                   help="largest size the analyser's memory is measured at")
    p.add_argument("--callgrind-frames", type=int, default=20000)
    p.add_argument("--callgrind-analyser", action="store_true", help="count tshark -r's instructions too (slow)")
    p.add_argument("--work", default=None, help="where the scratch folder goes (default the system's)")
    args = p.parse_args()
    bench = Bench(args)
    try:
        bench.speed()
        bench.instructions()
        bench.memory()
    finally:
        bench.close()


if __name__ == "__main__":
    main()
