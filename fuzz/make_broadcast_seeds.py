#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_broadcast: broadcast files with PACSAT
headers sent as chunks in the target's step format (see fuzz_broadcast.cpp):
in order, shuffled with repeats, five files at once through three slots,
across restarts with state files kept, damaged or a data file lost, and
frames that carry nothing to store.

    python3 fuzz/make_broadcast_seeds.py        (from the top of the tree)
"""
import os
import random
import struct
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
OUT = os.path.join(ROOT, "fuzz", "corpus", "broadcast")

RESTART, DAMAGE, LOSE, CLOSE = 0x0C, 0x0D, 0x0E, 0x0F
TEXT_INDEXES, LONG_STATION, RAW_FILE_NUMBER, RAW_CRC = 0x40, 0x80, 0x10, 0x20


def item(ident, value):
    return struct.pack("<HB", ident, len(value)) + value


def pacsat_file(number, body, bid=b"4711_DB0ZDF", destination=b"ALL @WW", title=b"Rundspruch", magic_at_8=False):
    def header(size, offset):
        items = (item(0x01, struct.pack("<I", number)) + item(0x04, struct.pack("<I", size)) +
                 item(0x05, struct.pack("<I", 851166000)) + item(0x0B, struct.pack("<H", offset)) +
                 item(0x10, b"DL1ABC") + item(0x11, b"DL1ABC") + item(0x14, destination) + item(0x21, bid) +
                 item(0x22, title) + item(0x23, b"AMSAT") + item(0x00, b""))
        return (b"\x00" * 8 if magic_at_8 else b"") + b"\xaa\x55" + items
    length = len(header(0, 0))
    return header(length + len(body), length) + body


def chunk_steps(slot, data, size=100, order=None, op=0):
    """The file's chunks as frame steps for file 0x100 + slot."""
    offsets = list(range(0, len(data), size))
    steps = []
    for off in (order if order is not None else offsets):
        piece = data[off:off + size]
        last = 0x20 if off + len(piece) == len(data) else 0x00
        body = bytes([last, slot, 0, 0, 0, 0]) + struct.pack("<I", off)[:3] + piece
        steps.append(bytes([op, len(body)]) + body)
    return steps, offsets


def body_text(n, lines=6):
    return b"".join(b"Zeile %d von Rundspruch %d\r\n" % (i, n) for i in range(lines))


def seeds():
    rng = random.Random(4711)
    out = {}
    one = pacsat_file(0x2A00, body_text(1))
    steps, _ = chunk_steps(0, one)
    out["in-order"] = b"".join(steps)

    steps, offsets = chunk_steps(1, one, size=60)
    order = offsets[:]
    rng.shuffle(order)
    order = order[:2] + [order[0]] + order[2:] + [order[1]]
    out["shuffled-repeats"] = b"".join(chunk_steps(1, one, size=60, order=order)[0])

    at8 = pacsat_file(0x2A01, body_text(2), magic_at_8=True)
    out["magic-at-8-text-indexes"] = b"".join(chunk_steps(2, at8, op=TEXT_INDEXES)[0])

    # Five files at once through three slots, then a restart and all again.
    files = [pacsat_file(0x2B00 + k, body_text(10 + k, 4 + k), bid=b"BID%d" % k) for k in range(5)]
    per_file = [chunk_steps(k, files[k], size=50)[0] for k in range(5)]
    mixed = []
    for i in range(max(len(p) for p in per_file)):
        for k in range(5):
            if i < len(per_file[k]) and (i + k) % 3:
                mixed.append(per_file[k][i])
    out["five-files-three-slots"] = b"".join(mixed) + bytes([RESTART]) + b"".join(b"".join(p) for p in per_file)

    big = pacsat_file(0x2C00, body_text(3, 20), bid=b"LONG+ID")
    steps, _ = chunk_steps(3, big, size=80)
    half = len(steps) // 2
    out["restart-completes"] = b"".join(steps[::2]) + bytes([RESTART]) + b"".join(steps[1::2])
    out["restart-damaged-state"] = (b"".join(steps[:half]) + bytes([RESTART, DAMAGE, 3, 103, 0, 31]) +
                                    b"".join(steps[half:]))
    out["restart-cut-state"] = (b"".join(steps[:half]) + bytes([RESTART, DAMAGE, 3, 200, 0, 0xFF]) +
                                b"".join(steps[half:]))
    out["data-file-lost"] = (b"".join(steps[:half]) + bytes([RESTART, LOSE, 3]) + b"".join(steps))
    out["slot-given-up-midway"] = b"".join(steps[:3]) + bytes([CLOSE, 1]) + b"".join(steps[3:])

    # A file sent twice: the second time a duplicate; long station name.
    out["duplicate-long-station"] = b"".join(chunk_steps(4, one, op=LONG_STATION)[0]) * 2

    # Names from the air that must stay inside BBS.
    hostile = pacsat_file(0x2D00, body_text(4), bid=b'"><b>', destination=b"../x @a/b", title=b"<i>x</i>")
    out["hostile-names"] = b"".join(chunk_steps(0, hostile)[0])

    # Every other chunk of a long file: the range list fills up.
    long_file = pacsat_file(0x2E00, body_text(5, 120))
    steps, _ = chunk_steps(1, long_file, size=20)
    out["thirty-ranges"] = b"".join(steps[::2]) + b"".join(steps[1::2])

    # Frames that carry nothing: short, exactly eleven bytes, file number 0,
    # a bad CRC.
    out["nothing-to-store"] = (bytes([0, 3, 1, 2, 3]) + bytes([0, 9, 0, 1, 0, 0, 0, 0, 0, 0, 0]) +
                               bytes([RAW_FILE_NUMBER, 12]) + bytes(12) +
                               bytes([RAW_CRC, 14]) + bytes([0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 0x12, 0x34]))
    return out


def main():
    os.makedirs(OUT, exist_ok=True)
    for name in os.listdir(OUT):
        os.remove(os.path.join(OUT, name))
    made = seeds()
    for name, data in made.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    print("%d seeds in %s" % (len(made), os.path.relpath(OUT, ROOT)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
