#!/usr/bin/env python3
"""What the frame database and MQTT cost a replay: `--plain --file` over some
200,000 frames (the sample channel repeated) without --db, with --db, and with
--mqtt to a local Mosquitto at QoS 0 and 1, side by side in one run: the time
of each, its ratio to the run without, and the maximum resident memory.
A file replayed at full speed waits for the writer or the broker (nothing of
it is lost), so these times are the outputs' own speed.

Then the live link: the same frames fed through a FIFO as fast as the
program reads them. A live link never waits for an output, so the time the
FIFO takes to read is the frame path's own cost with each output on (beside
the run without), and what the output could not keep up with is dropped
beyond its queue of 10,000: the count the program's last line gives."""
import argparse, os, re, shutil, socket, subprocess, tempfile, threading, time

def free_port():
    s = socket.socket(); s.bind(("127.0.0.1", 0)); p = s.getsockname()[1]; s.close(); return p

def timed(cmd, cwd):
    start = time.monotonic()
    r = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, cwd=cwd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True)
    return time.monotonic() - start, int(r.stderr.strip().splitlines()[-1])

def live(cmd, cwd, data):
    """The run reading a FIFO fed at full speed: the time the feed took, the
    whole run's time (the queue's drain at the end included), the frames the
    last line says were dropped, and the maximum resident memory."""
    fifo = os.path.join(cwd, "live.fifo")
    if os.path.exists(fifo): os.unlink(fifo)
    os.mkfifo(fifo)
    fed = {}
    def feed():
        with open(fifo, "wb", buffering=0) as f:
            start = time.monotonic()
            view = memoryview(data)
            while view:
                view = view[f.write(view[:1 << 16]):]
        fed["s"] = time.monotonic() - start
    feeder = threading.Thread(target=feed)
    feeder.start()
    start = time.monotonic()
    r = subprocess.run(["/usr/bin/time", "-f", "%M"] + [a if a != "long.kiss" else fifo for a in cmd], cwd=cwd,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    total = time.monotonic() - start
    feeder.join()
    dropped = sum(int(n) for n in re.findall(r": (\d+) Frames verworfen", r.stderr))
    return fed["s"], total, dropped, int(r.stderr.strip().splitlines()[-1])

def main():
    a = argparse.ArgumentParser()
    a.add_argument("--build", default="build-bench")
    a.add_argument("--rounds", type=int, default=600)  # 338 frames each
    o = a.parse_args()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    binary = os.path.join(root, o.build, "veskterm")
    work = tempfile.mkdtemp()
    try:
        sample = open(os.path.join(root, "examples", "sample-channel.kiss"), "rb").read()
        with open(os.path.join(work, "long.kiss"), "wb") as f:
            f.write(sample * o.rounds)
        port = free_port()
        with open(os.path.join(work, "m.conf"), "w") as f:
            f.write(f"listener {port} 127.0.0.1\nallow_anonymous true\npersistence false\n"
                    + ("user root\n" if os.geteuid() == 0 else "") + f"pid_file {work}/m.pid\n")
        subprocess.run(["mosquitto", "-d", "-c", os.path.join(work, "m.conf")], check=True)
        time.sleep(0.5)
        base = [binary, "--plain", "--no-store", "--file", "long.kiss", "--dir", "."]
        runs = [("plain", []), ("--db", ["--db", "f.db", "--db-days", "0"]),
                ("--mqtt qos 0", ["--mqtt", f"mqtt://127.0.0.1:{port}/b", "--station", "B"]),
                ("--mqtt qos 1", ["--mqtt", f"mqtt://127.0.0.1:{port}/b", "--station", "B", "--mqtt-qos", "1"])]
        results = {}
        for name, extra in runs:
            for f in ("f.db", "f.db-wal", "f.db-shm"):
                if os.path.exists(os.path.join(work, f)): os.unlink(os.path.join(work, f))
            results[name] = timed(base + extra, work)
        # The floors: SQLite alone inserting the rows the --db run wrote
        # (bench/floor/sqlite_floor), and mosquitto_pub publishing the run's
        # JSON lines to the same broker.
        for f in ("f.db", "f.db-wal", "f.db-shm"):
            if os.path.exists(os.path.join(work, f)): os.unlink(os.path.join(work, f))
        subprocess.run(base + ["--db", "f.db", "--db-days", "0"], cwd=work, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        floor = subprocess.run([os.path.join(root, o.build, "bench", "sqlite_floor"), "f.db", work], cwd=work,
                               capture_output=True, text=True).stdout
        with open(os.path.join(work, "lines.json"), "w") as f:
            subprocess.run(base + ["--format", "json"], cwd=work, stdout=f, stderr=subprocess.DEVNULL)
        for qos in ("0", "1"):
            start = time.monotonic()
            with open(os.path.join(work, "lines.json")) as f:
                subprocess.run(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(port), "-t", "floor/B/frames/0",
                                "-q", qos, "-l"], stdin=f, check=True)
            results["mosquitto_pub -l qos " + qos] = (time.monotonic() - start, 0)
        plain = results["plain"][0]
        print(f"{len(sample) * o.rounds} bytes, {338 * o.rounds} frames")
        for name, (t, kb) in results.items():
            print(f"{name:22} {t:6.2f} s  x{t / plain:5.2f}  {kb:7d} KB")
        print("SQLite alone (bench/floor/sqlite_floor), the same rows:")
        print(floor, end="")
        data = sample * o.rounds
        print("A live link: a FIFO fed at full speed (feed: the frame path; run: with the drain at the end)")
        feedPlain = None
        for name, extra in runs:
            for f in ("f.db", "f.db-wal", "f.db-shm"):
                if os.path.exists(os.path.join(work, f)): os.unlink(os.path.join(work, f))
            feed, total, dropped, kb = live(base + extra, work, data)
            feedPlain = feedPlain or feed
            print(f"{name:22} feed {feed:6.2f} s  x{feed / feedPlain:5.2f}  run {total:6.2f} s  "
                  f"dropped {dropped:7d} of {338 * o.rounds}  {kb:7d} KB")
    finally:
        pid = open(os.path.join(work, "m.pid")).read().strip() if os.path.exists(os.path.join(work, "m.pid")) else ""
        if pid: os.kill(int(pid), 15)
        shutil.rmtree(work, ignore_errors=True)

if __name__ == "__main__":
    main()
