#!/usr/bin/env python3
"""The whole program against its floor and the analyser, side by side on the
same frames, for two mixes.

tools/make_bench_frames writes N frames of each mix as a KISS stream and as
a capture of link type 202:

  sample   the sample channel's rounds (sessions with mailbox bulletins,
           broadcast files in chunks, NET/ROM, IP, ...), the settings a new
           station starts with
  wide     every frame drawn at random from every kind the monitor decodes,
           broadcast frames with random file numbers; OnlyDataFrames off in
           every run of it (frames without data shown too)

For each mix, in interleaved repetitions:

  floor                    kiss_floor STREAM: reads in 1 MB blocks, unescapes,
                           copies each frame into a line of the size of the
                           defaults' output per frame, 2 MB output blocks;
                           decodes nothing
  veskterm, defaults       veskterm --plain --file STREAM, a fresh --dir with
                           the mix's settings (none for the sample mix)
  veskterm, BCRx off       the same with broadcast reception off
  veskterm, every switch   every display and store switch on, and --aprs
  TNC2 floor               the floor with lines of --format tnc2's size
  veskterm --format tnc2   one TNC2 monitor line a frame, the mix's settings
  veskterm --format json   one JSON object a frame, the mix's settings
  tshark -r CAPTURE        one-line summaries
  tshark -V -r CAPTURE     the full dissection

It prints the medians, frames per second, each row's ratio to what it is
held against (the floor; the TNC2 floor; the TNC2 run) with the target, and
the ratios of both tshark runs to it; then the instructions per frame
(valgrind --tool=callgrind) and the maximum resident memory at each size
(getrusage of the child). `make bench` runs it after the Google Benchmark
programs; bench/README.md says how to read the tables.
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
EVERY_SWITCH = """AxBody=TRUE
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

# The mixes: the generator's name of it and the settings every run of it
# starts from.
MIXES = {
    "sample": "",
    "wide": "OnlyDataFrames=FALSE\n",
}

FLOOR = "floor"
DEFAULTS = "veskterm, defaults"
BCRX_OFF = "veskterm, BCRx off"
ALL_ON = "veskterm, every switch"
TNC2_FLOOR = "TNC2 floor"
TNC2 = "veskterm --format tnc2"
JSON = "veskterm --format json"
TSHARK = "tshark -r"
TSHARK_V = "tshark -V -r"

# What each row is held against, and the target of that ratio.
TARGETS = {DEFAULTS: (FLOOR, 3.0), BCRX_OFF: (FLOOR, 3.0), ALL_ON: (FLOOR, None), TNC2: (TNC2_FLOOR, 1.5),
           JSON: (TNC2, 2.0)}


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

    def frames(self, mix, n):
        base = os.path.join(self.work, f"{mix}-{n}")
        if not os.path.exists(base + ".pcap"):
            subprocess.run([self.generator, "--mix", mix, str(n), base], check=True, stderr=subprocess.DEVNULL)
        return base + ".kiss", base + ".pcap"

    def data_dir(self, settings):
        self.runs += 1
        d = os.path.join(self.work, f"dir-{self.runs}")
        os.mkdir(d)
        if settings:
            with open(os.path.join(d, "Vesk.Ini"), "w") as f:
                f.write(settings)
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

    def veskterm_command(self, mix, n, row):
        kiss, _ = self.frames(mix, n)
        settings = MIXES[mix]
        options = ["--plain"]
        if row == BCRX_OFF:
            settings += "BCRx=FALSE\n"
        elif row == ALL_ON:
            settings = EVERY_SWITCH
            options.append("--aprs")
        elif row == TNC2:
            options = ["--format", "tnc2"]
        elif row == JSON:
            options = ["--format", "json"]
        return [self.veskterm] + options + ["--file", kiss, "--dir", self.data_dir(settings)]

    def output_per_frame(self, mix, n, row):
        """veskterm's output bytes per frame in that row, for the floor's lines."""
        key = (mix, n, row)
        if key not in self.line_bytes:
            out = os.path.join(self.work, "output.txt")
            with open(out, "wb") as f:
                self.run(self.veskterm_command(mix, n, row), stdout=f)
            self.line_bytes[key] = max(1, round(os.path.getsize(out) / n))
            os.remove(out)
        return self.line_bytes[key]

    def command(self, mix, n, row):
        kiss, pcap = self.frames(mix, n)
        if row == FLOOR:
            return [self.floor, "--line-bytes", str(self.output_per_frame(mix, n, DEFAULTS)), kiss]
        if row == TNC2_FLOOR:
            return [self.floor, "--line-bytes", str(self.output_per_frame(mix, n, TNC2)), kiss]
        if row == TSHARK:
            return [self.tshark, "-r", pcap]
        if row == TSHARK_V:
            return [self.tshark, "-V", "-r", pcap]
        return self.veskterm_command(mix, n, row)

    def rows(self):
        rows = [FLOOR, DEFAULTS, BCRX_OFF, ALL_ON, TNC2_FLOOR, TNC2, JSON]
        return rows + ([TSHARK, TSHARK_V] if self.tshark else [])

    def speed(self):
        n = self.args.frames
        runs = [(mix, row) for mix in MIXES for row in self.rows()]
        times = {run: [] for run in runs}
        for mix, row in runs:  # the frames made, the page cache warm
            self.run(self.command(mix, n, row))
        order = list(runs)
        rng = random.Random(4711)
        for _ in range(self.args.repetitions):
            rng.shuffle(order)
            for mix, row in order:
                times[(mix, row)].append(self.run(self.command(mix, n, row)))
        for mix in MIXES:
            self.speed_table(mix, n, {row: times[(mix, row)] for row in self.rows()})

    def speed_table(self, mix, n, times):
        kiss, pcap = self.frames(mix, n)
        medians = {row: statistics.median(t) for row, t in times.items()}
        sizes = ", ".join(f"{label} {self.output_per_frame(mix, n, row)}"
                          for label, row in (("defaults", DEFAULTS), ("every switch", ALL_ON),
                                             ("TNC2", TNC2), ("JSON", JSON)))
        print(f"\nWhole program, {mix} mix, {n} frames (KISS stream {os.path.getsize(kiss) / 1e6:.1f} MB, "
              f"capture {os.path.getsize(pcap) / 1e6:.1f} MB), {self.args.repetitions} interleaved "
              f"repetitions, medians; bytes written per frame: {sizes}:")
        print(f"  {'program':<24} {'seconds':>8} {'spread':>7} {'frames/s':>10} {'ratio':>7} {'target':>7} "
              f"{'against':<24} {'tshark -r /':>12} {'tshark -V /':>12}")
        for row in self.rows():
            m = medians[row]
            spread = (max(times[row]) - min(times[row])) / m * 100 if m else 0
            against, target = TARGETS.get(row, (None, None))
            ratio = f"{m / medians[against]:7.2f}" if against else f"{'':>7}"
            goal = f"{target:7.1f}" if target else f"{'':>7}"
            ratio_r = f"{medians[TSHARK] / m:12.2f}" if TSHARK in medians else f"{'-':>12}"
            ratio_v = f"{medians[TSHARK_V] / m:12.2f}" if TSHARK_V in medians else f"{'-':>12}"
            print(f"  {row:<24} {m:8.3f} {spread:6.0f}% {n / m:10.0f} {ratio} {goal} {against or '':<24} "
                  f"{ratio_r} {ratio_v}")
        if not self.tshark:
            print("  (tshark is not installed: no ratios to it; `make bench` installs it)")

    def instructions(self):
        n = self.args.callgrind_frames
        if not self.valgrind:
            print("\nInstructions per frame: valgrind is not installed")
            return
        rows = [FLOOR, DEFAULTS, BCRX_OFF, ALL_ON, TNC2_FLOOR, TNC2, JSON]
        if self.args.callgrind_analyser and self.tshark:
            rows.append(TSHARK)
        print(f"\nInstructions per frame (valgrind --tool=callgrind, {n} frames, start-up included):")
        print(f"  {'program':<24}" + "".join(f"{mix:>12}" for mix in MIXES))
        for row in rows:
            cells = ""
            for mix in MIXES:
                out = os.path.join(self.work, "callgrind.out")
                self.run([self.valgrind, "--tool=callgrind", f"--callgrind-out-file={out}"] +
                         self.command(mix, n, row))
                total = None
                with open(out) as f:
                    for line in f:
                        if line.startswith(("summary:", "totals:")):
                            total = int(line.split()[1])
                os.remove(out)
                cells += f"{total / n:12.0f}" if total else f"{'(no count)':>12}"
            print(f"  {row:<24}{cells}")

    def memory(self):
        sizes = self.args.memory_sizes
        if not self.time:
            print("\nMaximum resident memory: GNU time (/usr/bin/time, Debian package time) is not installed")
            return
        rows = [FLOOR, DEFAULTS, ALL_ON, TNC2, JSON] + ([TSHARK, TSHARK_V] if self.tshark else [])
        print(f"\nMaximum resident memory, MB (the analyser only up to {self.args.analyser_memory_frames} "
              "frames; the target for veskterm: at most 6 MB, the same at every size):")
        print(f"  {'program':<24}" + "".join(f"{f'{mix} {s}':>16}" for mix in MIXES for s in sizes))
        cells = {row: "" for row in rows}
        for mix in MIXES:
            for n in sizes:
                for row in rows:
                    if row.startswith("tshark") and n > self.args.analyser_memory_frames:
                        cells[row] += f"{'-':>16}"
                    else:
                        cells[row] += f"{self.resident(self.command(mix, n, row)) / 1024:16.1f}"
        for row in rows:
            print(f"  {row:<24}{cells[row]}")


def sizes(text):
    return [int(s) for s in text.split(",") if s]


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default="build-bench", help="the build folder (with -DVESK_BENCH=ON)")
    p.add_argument("--frames", type=int, default=200000, help="frames of the speed comparison")
    p.add_argument("--repetitions", type=int, default=5)
    p.add_argument("--memory-sizes", type=sizes, default=[20000, 1000000])
    p.add_argument("--analyser-memory-frames", type=int, default=200000,
                   help="largest size the analyser's memory is measured at")
    p.add_argument("--callgrind-frames", type=int, default=20000)
    p.add_argument("--callgrind-analyser", action="store_true", help="count tshark -r's instructions too (slow)")
    p.add_argument("--work", default="/dev/shm" if os.path.isdir("/dev/shm") else None,
                   help="where the frames and the data directories go (default a RAM file system, "
                        "/dev/shm, where there is one)")
    p.add_argument("--skip", default="", help="comma-separated parts not to run: speed, instructions, memory")
    args = p.parse_args()
    bench = Bench(args)
    skip = set(args.skip.split(","))
    try:
        if "speed" not in skip:
            bench.speed()
        if "instructions" not in skip:
            bench.instructions()
        if "memory" not in skip:
            bench.memory()
    finally:
        bench.close()


if __name__ == "__main__":
    main()
