#!/usr/bin/env python3
"""Checks the APRS packet table (tests/data/aprs_packets.txt) against
Debian's decode_aprs (package direwolf); `make test` runs it (ctest entry
AprsTable.AgreesWithDecodeAprsWhereTheTableSaysItDoes), and by hand it is
`python3 tools/check_aprs_table.py [-v]`.

For every packet it runs decode_aprs on the same monitor line and compares
latitude, longitude, symbol, course, speed, altitude, the Mic-E message and
radio, and the message fields (addressee, number, object and item names).
The fields on which the two differ stand in the table, right above the
packet, in a line "# decode_aprs [FIELD ...]: why", named by the table's own
keys (lat, lon, sym, course, speed, alt, msg, radio, to, id, name, killed).
Those lines are the expected list: a field that differs without being named
there, and a field named there on which the two agree, make the exit code 1.

Without decode_aprs the exit code is 77 (the test is skipped), or 1 under CI
(VESKTERM_CI set and not "0"), where every test has to run.
"""

import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(HERE, "..", "tests", "data", "aprs_packets.txt")

ANSI = re.compile(r"\x1b\[[0-9;]*[A-Za-z]")
POSITION = re.compile(r"([NS]) (\d+) (\d+\.\d+)")
LONGITUDE = re.compile(r"([EW]) (\d+) (\d+\.\d+)")

MIC_E_MESSAGES = {
    "M0": "Off Duty", "M1": "En Route", "M2": "In Service", "M3": "Returning",
    "M4": "Committed", "M5": "Special", "M6": "Priority", "emergency": "Emergency",
    "unknown": "Unknown MIC-E Message Type",
}
for n in range(7):
    MIC_E_MESSAGES["C%d" % n] = "Custom-%d" % n

KNOTS_TO_MPH = 1.150779

# The fields compared, by the table's keys.
FIELDS = ("lat", "lon", "sym", "course", "speed", "alt", "msg", "radio", "to", "id", "name", "killed")
NOTE = re.compile(r"^# decode_aprs \[([^\]]*)\]: ?(.*)$")

# Exit code of a check that could not run (ctest's SKIP_RETURN_CODE).
SKIPPED = 77


def read_table(path):
    """Packets with their expectations and the decode_aprs notes above them."""
    packets = []
    notes = []
    differs = set()
    with open(path, encoding="latin-1") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line.startswith("# decode_aprs"):
                m = NOTE.match(line)
                if not m:
                    raise SystemExit("%s:%d: not a note of the form '# decode_aprs [FIELD ...]: why'"
                                     % (path, number))
                fields = set(m.group(1).split())
                unknown = fields - set(FIELDS)
                if unknown:
                    raise SystemExit("%s:%d: no such field: %s" % (path, number, " ".join(sorted(unknown))))
                differs |= fields
                notes.append(m.group(2))
                continue
            if not line.strip():
                notes = []
                differs = set()
                continue
            if line.startswith("#"):
                continue
            if line.startswith(" "):
                packets[-1]["expected"].update(parse_expectations(line))
                continue
            packets.append({"line": number, "monitor": line, "expected": {}, "notes": notes,
                            "differs": differs})
            notes = []
            differs = set()
    return packets


def parse_expectations(text):
    out = {}
    for m in re.finditer(r'(\w+)=("([^"]*)"|\S*)', text):
        out[m.group(1)] = m.group(3) if m.group(3) is not None else m.group(2)
    return out


def decode_aprs(monitor):
    """The lines decode_aprs prints for one packet, colours removed."""
    run = subprocess.run(["decode_aprs"], input=(monitor + "\n").encode("latin-1"),
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=20)
    text = ANSI.sub("", run.stdout.decode("latin-1"))
    lines = [l for l in text.splitlines() if l.strip()]
    # The first line echoes the packet.
    while lines and lines[0].strip() != monitor.strip():
        lines.pop(0)
    return lines[1:]


def description(lines):
    """The line naming the packet type and symbol ("Position, House, ...")."""
    for l in lines:
        if ", Generic" in l or "manufacturer" in l or re.search(r", (Kenwood|Yaesu|Byonics|SCS)", l):
            return l
    return ""


_symbols = {}


def symbol_name(table, code):
    """decode_aprs's name of a symbol, from a position made only to ask it."""
    key = (table, code)
    if key not in _symbols:
        lines = decode_aprs("N0CALL>APRS:!4903.50N%s07201.75W%s" % (table, code))
        parts = description(lines).split(", ")
        _symbols[key] = parts[1] if len(parts) > 1 else ""
    return _symbols[key]


def degrees(match):
    sign = -1 if match.group(1) in "SW" else 1
    return sign * (int(match.group(2)) + float(match.group(3)) / 60.0)


def what_decode_aprs_says(lines):
    said = {}
    text = "\n".join(lines)
    for l in lines:
        if "Invalid Latitude" in l:
            said["lat"] = "?"
        m = re.match(r"^([NS]) (\d+) (\d+\.\d+)", l)
        if m:
            said["lat"] = degrees(m)
        m = LONGITUDE.search(l)
        if m and (re.match(r"^[NS] \d+ ", l) or l.startswith("Invalid Latitude")):
            said["lon"] = degrees(m)
        m = re.search(r"(-?\d+) MPH", l)
        if m and re.match(r"^([NS] |Invalid)", l):
            said["speed_mph"] = int(m.group(1))
        m = re.search(r"course (-?\d+)", l)
        if m and re.match(r"^([NS] |Invalid)", l):
            said["course"] = int(m.group(1))
        m = re.search(r"alt (-?\d+) ft", l)
        if m:
            said["alt"] = int(m.group(1))
    desc = description(lines)
    said["description"] = desc
    m = re.search(r"(APRS Message|ACK message|REJ message) (\S*) ?for \"", text)
    if m:
        said["id"] = m.group(2)
    m = re.search(r"[Mm]essage \S* ?for \"([^\"]*)\"", text)
    if m:
        said["to"] = m.group(1)
    m = re.search(r"(Killed )?(Object|Item)( - invalid live/killed)?, \"([^\"]*)\"", desc)
    if m:
        said["name"] = m.group(4).rstrip()
        # Neither live nor killed: the table's layout=unknown says the same.
        if not m.group(3):
            said["killed"] = "1" if m.group(1) else "0"
    if desc.startswith("MIC-E"):
        parts = desc.split(", ")
        said["msg"] = parts[-1]
        said["radio"] = parts[2] if len(parts) > 3 and parts[2] != "Unknown manufacturer" else ""
    return said


def compare(packet):
    """Disagreements between the table and decode_aprs: field, text."""
    e = packet["expected"]
    said = what_decode_aprs_says(decode_aprs(packet["monitor"]))
    out = {}

    def differ(field, ours, theirs):
        out[field] = "%s: table %r, decode_aprs %r" % (field, ours, theirs)

    for field in ("lat", "lon"):
        ours = e.get(field)
        theirs = said.get(field)
        if ours in (None, "?") or theirs in (None, "?"):
            if (ours in (None, "?")) != (theirs in (None, "?")):
                differ(field, ours, theirs)
        elif abs(float(ours) - theirs) > 2e-5:
            differ(field, ours, theirs)
    if "course" in e or "course" in said:
        ours = e.get("course")
        if ours is None or ours == "?" or said.get("course") != int(ours):
            differ("course", ours, said.get("course"))
    if "speed" in e or "speed_mph" in said:
        ours = e.get("speed")
        mph = None if ours in (None, "?") else float(ours) * KNOTS_TO_MPH
        if mph is None or said.get("speed_mph") is None or abs(mph - said["speed_mph"]) > 1.0:
            differ("speed", None if mph is None else round(mph), said.get("speed_mph"))
    if e.get("alt", "?") != "?" or "alt" in said:
        if str(said.get("alt")) != e.get("alt"):
            differ("alt", e.get("alt"), said.get("alt"))
    sym = e.get("sym")
    if sym and len(sym) == 2:
        name = symbol_name(sym[0], sym[1])
        if not name or (", %s," % name) not in ", " + said["description"] + ",":
            differ("sym", "%s (%s)" % (sym, name), said["description"])
    for field in ("to", "id", "name", "killed"):
        if field == "killed" and "killed" not in said and e.get("layout") == "unknown":
            continue
        if field in e or field in said:
            if e.get(field, "") != said.get(field, ""):
                differ(field, e.get(field), said.get(field))
    if e.get("kind") == "mice":
        if MIC_E_MESSAGES.get(e.get("msg"), e.get("msg")) != said.get("msg"):
            differ("msg", e.get("msg"), said.get("msg"))
        if e.get("radio", "") != said.get("radio", ""):
            differ("radio", e.get("radio"), said.get("radio"))
    return out


def under_ci():
    return os.environ.get("VESKTERM_CI", "") not in ("", "0")


def main():
    verbose = "-v" in sys.argv
    if not shutil.which("decode_aprs"):
        print("decode_aprs not found: apt-get install direwolf")
        return 1 if under_ci() else SKIPPED
    packets = read_table(TABLE)
    agreed = explained = 0
    problems = []
    for p in packets:
        found = compare(p)
        where = "line %d: %s" % (p["line"], p["monitor"])
        new = sorted(set(found) - p["differs"])
        gone = sorted(p["differs"] - set(found))
        if new:
            problems.append("DIFFERS in %s, which the table does not name: %s\n    " % (" ".join(new), where) +
                            "\n    ".join(found[f] for f in new))
        if gone:
            problems.append("AGREES on %s, which the table says differ: %s" % (" ".join(gone), where))
        if found and not new and not gone:
            explained += 1
            if verbose:
                print("explained  " + where + "\n    " + "\n    ".join(found.values()) +
                      "\n    note: " + " ".join(p["notes"]))
        elif not found and not gone:
            agreed += 1
    for line in problems:
        print(line)
    print("%d packets: %d agree, %d disagree as the table says, %d problems"
          % (len(packets), agreed, explained, len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
