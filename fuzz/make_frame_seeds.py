#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_frame_path: every distinct frame of the
bundled sample capture as a KISS file of its own (FEND, the frame's bytes as
captured, FEND), and the three real captures of tests/data whole.

    python3 fuzz/make_frame_seeds.py        (from the top of the tree)
"""
import os
import sys

FEND = b"\xc0"
ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
OUT = os.path.join(ROOT, "fuzz", "corpus", "frame_path")
SAMPLE = os.path.join(ROOT, "examples", "sample-channel.kiss")
WHOLE = ["tests/data/tarpn_live.kiss", "tests/data/direwolf16_kisstcp_2frames.kiss",
         "tests/data/direwolf16_sessions.kiss"]


def main():
    os.makedirs(OUT, exist_ok=True)
    for name in os.listdir(OUT):
        os.remove(os.path.join(OUT, name))
    with open(SAMPLE, "rb") as f:
        stream = f.read()
    seen = set()
    count = 0
    for frame in stream.split(FEND):
        if not frame or frame in seen:
            continue
        seen.add(frame)
        with open(os.path.join(OUT, "sample-%03d.kiss" % count), "wb") as f:
            f.write(FEND + frame + FEND)
        count += 1
    for path in WHOLE:
        with open(os.path.join(ROOT, path), "rb") as src:
            data = src.read()
        with open(os.path.join(OUT, os.path.basename(path)), "wb") as f:
            f.write(data)
    print("%d frames of %s and %d captures in %s" % (count, os.path.relpath(SAMPLE, ROOT), len(WHOLE), os.path.relpath(OUT, ROOT)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
