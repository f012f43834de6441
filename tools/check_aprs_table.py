#!/usr/bin/env python3
"""Re-checks the APRS packet table (tests/data/aprs_packets.txt) against
Debian's decode_aprs (package direwolf).

Not part of `make test`: run it by hand after changing the table or the
decoder, `python3 tools/check_aprs_table.py [-v]`. For every packet it runs
decode_aprs on the same monitor line and compares latitude, longitude,
symbol, course, speed, altitude, the Mic-E message and radio, and the
message fields (addressee, number, object and item names). A disagreement is
accepted only where a "# decode_aprs: ..." comment in the table, right above
the packet, explains it; an unexplained one makes the exit code 1, and so
does an explanation above a packet on which the two decoders agree.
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


def read_table(path):
    """Packets with their expectations and the decode_aprs notes above them."""
    packets = []
    notes = []
    with open(path, encoding="latin-1") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line.startswith("# decode_aprs:"):
                notes.append(line[len("# decode_aprs:"):].strip())
                continue
            if not line.strip():
                notes = []
                continue
            if line.startswith("#"):
                continue
            if line.startswith(" "):
                packets[-1]["expected"].update(parse_expectations(line))
                continue
            packets.append({"line": number, "monitor": line, "expected": {}, "notes": notes})
            notes = []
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
    """Disagreements between the table and decode_aprs, as texts."""
    e = packet["expected"]
    said = what_decode_aprs_says(decode_aprs(packet["monitor"]))
    out = []

    def differ(field, ours, theirs):
        out.append("%s: table %r, decode_aprs %r" % (field, ours, theirs))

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
            differ("speed (mph)", None if mph is None else round(mph), said.get("speed_mph"))
    if e.get("alt", "?") != "?" or "alt" in said:
        if str(said.get("alt")) != e.get("alt"):
            differ("alt", e.get("alt"), said.get("alt"))
    sym = e.get("sym")
    if sym and len(sym) == 2:
        name = symbol_name(sym[0], sym[1])
        if not name or (", %s," % name) not in ", " + said["description"] + ",":
            differ("symbol", "%s (%s)" % (sym, name), said["description"])
    for field in ("to", "id", "name", "killed"):
        if field == "killed" and "killed" not in said and e.get("layout") == "unknown":
            continue
        if field in e or field in said:
            if e.get(field, "") != said.get(field, ""):
                differ(field, e.get(field), said.get(field))
    if e.get("kind") == "mice":
        if MIC_E_MESSAGES.get(e.get("msg"), e.get("msg")) != said.get("msg"):
            differ("Mic-E message", e.get("msg"), said.get("msg"))
        if e.get("radio", "") != said.get("radio", ""):
            differ("radio", e.get("radio"), said.get("radio"))
    return out


def main():
    verbose = "-v" in sys.argv
    if not shutil.which("decode_aprs"):
        print("decode_aprs not found: apt-get install direwolf")
        return 2
    packets = read_table(TABLE)
    agreed = explained = 0
    problems = []
    for p in packets:
        found = compare(p)
        where = "line %d: %s" % (p["line"], p["monitor"])
        if found and p["notes"]:
            explained += 1
            if verbose:
                print("explained  " + where + "\n    " + "\n    ".join(found) +
                      "\n    note: " + " ".join(p["notes"]))
        elif found:
            problems.append("UNEXPLAINED " + where + "\n    " + "\n    ".join(found))
        elif p["notes"]:
            problems.append("AGREES, note is stale: " + where)
        else:
            agreed += 1
    for line in problems:
        print(line)
    print("%d packets: %d agree, %d disagree as explained in the table, %d problems"
          % (len(packets), agreed, explained, len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
