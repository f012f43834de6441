#!/usr/bin/env python3
"""The web view's cost, measured on the whole program (`make bench` runs it
after whole_program.py; `python3 bench/web_view.py --build build-bench`):

  speed   veskterm --plain --file STREAM (every switch on) over N frames,
          with --http and 16 clients streaming the live lines, against the
          same run without --http, in interleaved pairs; medians and the
          ratio (the target: at most 1.15).
  memory  the peak resident memory of a monitor on a KISS TCP link that has
          heard 1,200 APRS stations (1,000 kept), with 16 streaming clients
          and one asking for the stations page and the API again and again
          (the target: under 12 MB).
  idle    the CPU time the same monitor uses in 10 s when nothing is heard
          and the 16 clients stay connected (the target: at most 50 ms).

The frames of the speed run come from tools/make_bench_frames, the
stations' frames are made here; the clients are threads of this script.
"""

import argparse
import os
import random
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

SETTINGS = ("AxBody=TRUE\r\nBinaer=TRUE\r\nSpy=TRUE\r\nBCRx=TRUE\r\nMailSpy=TRUE\r\nShowAX=TRUE\r\n"
            "ShowFremdPID=TRUE\r\nCOMP=TRUE\r\nShowBC=TRUE\r\nShowIP=TRUE\r\nOnlyDataFrames=FALSE\r\n")
CLIENTS = 16


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Stream(threading.Thread):
    """A client of /events that reads everything as it comes."""

    def __init__(self, port, path="/events"):
        super().__init__(daemon=True)
        self.port, self.path = port, path
        self.bytes = 0
        self.stop = False
        self.connected = threading.Event()

    def run(self):
        sock = None
        for _ in range(500):  # the program binds before it starts its modules
            try:
                sock = socket.create_connection(("127.0.0.1", self.port))
                break
            except OSError:
                time.sleep(0.01)
        if sock is None:
            return
        sock.sendall(("GET %s HTTP/1.0\r\nHost: localhost\r\n\r\n" % self.path).encode())
        self.connected.set()
        sock.settimeout(0.5)
        while not self.stop:
            try:
                data = sock.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                break
            if not data:
                break
            self.bytes += len(data)
        sock.close()


class Pages(threading.Thread):
    """A client that asks for the big pages over and over."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.port = port
        self.stop = False
        self.count = 0

    def run(self):
        paths = ["/stations", "/api/stations", "/", "/map", "/plots", "/metrics"]
        k = 0
        while not self.stop:
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=5) as s:
                    s.sendall(("GET %s HTTP/1.0\r\nHost: localhost\r\n\r\n" % paths[k % len(paths)]).encode())
                    while s.recv(65536):
                        pass
                self.count += 1
            except OSError:
                time.sleep(0.05)
            k += 1
            time.sleep(0.05)


def address(call, last=False, command=False):
    name, _, ssid = call.partition("-")
    b = bytes((ord(c) << 1) & 0xFE for c in name.ljust(6)[:6])
    return b + bytes([0x60 | (int(ssid or 0) << 1) | (0x80 if command else 0) | (1 if last else 0)])


def kiss_ui(source, destination, info):
    frame = bytes([0]) + address(destination, command=True) + address(source, last=True) + bytes([0x03, 0xF0]) + info
    return b"\xc0" + frame.replace(b"\xdb", b"\xdb\xdd").replace(b"\xc0", b"\xdb\xdc") + b"\xc0"


def station_frames(count):
    rng = random.Random(4711)
    out = bytearray()
    letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    for i in range(count):
        call = "D%s%d%s%s%s" % (letters[i % 26], (i // 26) % 10, letters[(i // 260) % 26], letters[i % 7], letters[i % 11])
        lat = 47 + rng.random() * 8
        lon = 6 + rng.random() * 9
        info = "!%02d%05.2fN/%03d%05.2fE-Station %d mit einem Kommentar, der ein wenig laenger ist" % (
            int(lat), (lat % 1) * 60, int(lon), (lon % 1) * 60, i)
        out += kiss_ui(call, "APRS", info.encode())
    return bytes(out)


class Bench:
    def __init__(self, args):
        self.args = args
        build = os.path.abspath(args.build)
        self.veskterm = os.path.join(build, "veskterm")
        self.generator = os.path.join(build, "tools", "make_bench_frames")
        for path in (self.veskterm, self.generator):
            if not os.access(path, os.X_OK):
                sys.exit("web_view: %s is missing (build with -DVESK_BENCH=ON)" % path)
        self.work = tempfile.mkdtemp(prefix="veskterm-web-bench-", dir=args.work)
        self.runs = 0

    def close(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def data_dir(self):
        self.runs += 1
        d = os.path.join(self.work, "dir-%d" % self.runs)
        os.mkdir(d)
        with open(os.path.join(d, "Vesk.Ini"), "w", newline="") as f:
            f.write(SETTINGS)
        return d

    def stream_file(self, n):
        base = os.path.join(self.work, "frames-%d" % n)
        if not os.path.exists(base + ".kiss"):
            subprocess.run([self.generator, str(n), base], check=True, stderr=subprocess.DEVNULL)
        return base + ".kiss"

    def timed(self, command, port=None):
        """Wall seconds of one run, and the bytes the clients read."""
        clients = [Stream(port) for _ in range(CLIENTS)] if port else []
        for c in clients:
            c.start()
        start = time.perf_counter()
        done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        seconds = time.perf_counter() - start
        if done.returncode != 0:
            sys.exit("web_view: %s ended with %d" % (" ".join(command), done.returncode))
        for c in clients:
            c.stop = True
            c.join(5)
        return seconds, sum(c.bytes for c in clients)

    def speed(self):
        n = self.args.frames
        kiss = self.stream_file(n)
        plain = lambda: [self.veskterm, "--plain", "--file", kiss, "--dir", self.data_dir()]
        self.timed(plain())  # the page cache
        runs = {"without": [], "idle": [], "streaming": []}
        streamed = []
        order = list(runs)
        rng = random.Random(4711)
        for _ in range(self.args.repetitions):
            rng.shuffle(order)
            for kind in order:
                if kind == "without":
                    runs[kind].append(self.timed(plain())[0])
                    continue
                port = free_port()
                seconds, read = self.timed(plain() + ["--http", str(port)], port if kind == "streaming" else None)
                runs[kind].append(seconds)
                if kind == "streaming":
                    streamed.append(read)
        base = statistics.median(runs["without"])
        print("\nWeb view, %d frames through --plain --file (every switch on), %d interleaved repetitions, medians:"
              % (n, self.args.repetitions))
        labels = {"without": "without --http", "idle": "--http, no client",
                  "streaming": "--http, %d clients streaming" % CLIENTS}
        for kind in ("without", "idle", "streaming"):
            m = statistics.median(runs[kind])
            ratios = [a / b for a, b in zip(runs[kind], runs["without"])]
            print("  %-34s %7.3f s %9.0f frames/s   / without: %.3f (%.3f .. %.3f)"
                  % (labels[kind], m, n / m, m / base, min(ratios), max(ratios)))
        print("  the clients read %.1f MB a run" % (statistics.median(streamed) / 1e6))

    def monitor(self):
        """Memory and idle CPU of a monitor on a KISS TCP link."""
        modem = socket.socket()
        modem.bind(("127.0.0.1", 0))
        modem.listen(1)
        port = free_port()
        process = subprocess.Popen(
            [self.veskterm, "--plain", "--aprs", "--tcp", "127.0.0.1:%d" % modem.getsockname()[1], "--qth",
             "52.0,13.0", "--http", str(port), "--dir", self.data_dir()],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        link, _ = modem.accept()
        clients = [Stream(port) for _ in range(CLIENTS - 1)]
        for c in clients:
            c.start()
        for c in clients:
            c.connected.wait(10)
        pages = Pages(port)
        pages.start()
        link.sendall(station_frames(self.args.stations))
        time.sleep(4)  # heard, published, the pages asked for again and again
        pages.stop = True
        pages.join(10)
        status = open("/proc/%d/status" % process.pid).read()
        fields = dict(line.split(":", 1) for line in status.splitlines() if ":" in line)
        peak = int(fields["VmHWM"].split()[0]) / 1024
        now = int(fields["VmRSS"].split()[0]) / 1024
        print("\nA monitor that heard %d APRS stations (1000 kept), %d streaming clients, one asking for "
              "/stations, /api/stations and the other pages (%d answered):" % (self.args.stations, CLIENTS - 1,
                                                                              pages.count))
        print("  peak resident memory %.1f MB, resident now %.1f MB" % (peak, now))

        # Idle: nothing is heard, the clients stay connected.
        time.sleep(2)
        tick = os.sysconf("SC_CLK_TCK")

        def cpu():
            parts = open("/proc/%d/stat" % process.pid).read().rsplit(")", 1)[1].split()
            return (int(parts[11]) + int(parts[12])) * 1000 / tick

        before = cpu()
        time.sleep(10)
        used = cpu() - before
        print("  idle for 10 s with %d clients connected: %.0f ms of CPU" % (CLIENTS - 1, used))
        for c in clients:
            c.stop = True
        process.terminate()
        process.wait(10)
        link.close()
        modem.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build-bench")
    parser.add_argument("--frames", type=int, default=200_000)
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--stations", type=int, default=1200)
    parser.add_argument("--work", default=None, help="where the frames and data directories go")
    args = parser.parse_args()
    bench = Bench(args)
    try:
        bench.speed()
        bench.monitor()
    finally:
        bench.close()


if __name__ == "__main__":
    main()
