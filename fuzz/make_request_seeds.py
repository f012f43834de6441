#!/usr/bin/env python3
"""Writes fuzz/corpus/request/: requests to the web view as fuzz_request
reads them (method, path, Host, Last-Event-ID, query arguments, one a line):
every page, the stored files, and the ways around them."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "request")

SEEDS = [
    ("GET", "/", "localhost", "", []),
    ("GET", "/events", "127.0.0.1:8080", "", ["from=0"]),
    ("GET", "/events", "localhost", "3", []),
    ("GET", "/stations", "localhost", "", ["sort=dist", "order=asc"]),
    ("GET", "/stations", "localhost", "", ["sort=frames", "order=desc"]),
    ("GET", "/connections", "[::1]:80", "", []),
    ("GET", "/plots", "localhost", "", []),
    ("GET", "/map", "proxy.example", "", []),
    ("GET", "/metrics", "localhost", "", []),
    ("GET", "/api/status", "localhost", "", []),
    ("GET", "/api/stations", "localhost", "", []),
    ("GET", "/api/connections", "localhost", "", []),
    ("GET", "/static/veskterm.js", "localhost", "", []),
    ("GET", "/favicon.ico", "localhost", "", []),
    ("HEAD", "/files/SPY/1.TXT", "localhost", "", []),
    ("GET", "/files/SPY_IDX.HTM", "localhost", "", []),
    ("GET", "/files/BBS/MAIL_IDX.HTM", "localhost", "", []),
    ("GET", "/files/BBS/ALL/A1.Txt", "localhost", "", []),
    ("GET", "/files/BBS/1.$DT", "localhost", "", []),
    ("GET", "/files/SPY/out.TXT", "localhost", "", []),
    ("GET", "/files/..%2fVesk.Ini", "localhost", "", []),
    ("GET", "/files/SPY/%2e%2e/%2e%2e/etc/passwd", "localhost", "", []),
    ("GET", "/files/SPY/1.TXT%00.HTM", "localhost", "", []),
    ("GET", "/files/SPY%5c..%5cVesk.Ini", "localhost", "", []),
    ("POST", "/", "localhost", "", []),
    ("GET", "/", "evil.example", "", []),
]

os.makedirs(OUT, exist_ok=True)
for n, (method, path, host, last, query) in enumerate(SEEDS):
    with open(os.path.join(OUT, "seed-%02d" % n), "wb") as f:
        f.write("\n".join([method, path, host, last] + query).encode("latin-1"))
print("%d seeds in %s" % (len(SEEDS), OUT))
