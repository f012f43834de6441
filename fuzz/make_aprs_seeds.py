#!/usr/bin/env python3
"""Writes fuzz/corpus/aprs/: one seed per packet of tests/data/aprs_packets.txt,
its destination callsign padded to six bytes followed by its information field."""
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(HERE, "..", "tests", "data", "aprs_packets.txt")
OUT = os.path.join(HERE, "corpus", "aprs")

os.makedirs(OUT, exist_ok=True)
n = 0
with open(TABLE, encoding="latin-1") as f:
    for line in f:
        line = line.rstrip("\n")
        if not line or line[0] in "# ":
            continue
        head, info = line.split(":", 1)
        destination = re.split("[,]", head.split(">", 1)[1])[0]
        data = re.sub(r"<0x([0-9a-f]{2})>", lambda m: chr(int(m.group(1), 16)), info).encode("latin-1")
        with open(os.path.join(OUT, "seed-%03d" % n), "wb") as seed:
            seed.write(destination.ljust(6)[:6].encode("latin-1") + data)
        n += 1
print("%d seeds in %s" % (n, OUT))
