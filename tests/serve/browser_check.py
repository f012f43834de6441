#!/usr/bin/env python3
"""The web view in a real browser: Debian's Chromium, headless, driven over
its DevTools protocol (python3-websocket), against the real program whose
link is a KISS TCP modem played by this script.

    browser_check.py --binary build/veskterm --check NAME

Checks (one per ctest entry):
  live   the live page shows frames within two seconds, in the colours of
         their roles; status rows, the callsign filter and the pause work
  text   callsigns and texts holding <img onerror> and <script> show as
         text on every page and run nothing
  pages  /stations, /connections and /plots show what was sent
  map    /map places a marker at the position report's latitude and
         longitude, with the graticule and the QTH, no tiles, no CSP errors
  links  the spy and mail links lead to their files, in UTF-8

Without chromium or python3-websocket the exit code is 77 (skipped), or 1
under CI (VESKTERM_CI set and not "0"), where every test has to run.
"""

import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

SKIPPED = 77
HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.join(HERE, "..", "..", "examples", "sample-channel.kiss")


def under_ci():
    return os.environ.get("VESKTERM_CI", "") not in ("", "0")


def missing(what):
    print("browser_check: " + what + " is missing", file=sys.stderr)
    sys.exit(1 if under_ci() else SKIPPED)


try:
    import websocket  # python3-websocket
except ImportError:
    # Debian's package is where Debian's python3 looks; another python3
    # first on PATH is pointed there.
    sys.path.append("/usr/lib/python3/dist-packages")
    try:
        import websocket
    except ImportError:
        websocket = None


# --- frames as a KISS TNC sends them --------------------------------------------

def address(text, last=False, command=False):
    call, _, ssid = text.rstrip("*").partition("-")
    repeated = text.endswith("*")
    raw = call.ljust(6)[:6].encode("latin-1")
    b = bytes((c << 1) & 0xFE for c in raw)
    s = 0x60 | (int(ssid or 0) << 1) | (0x80 if (command or repeated) else 0) | (1 if last else 0)
    return b + bytes([s])


def frame(src, dst, info, pid=0xF0, via=(), control=0x03, command=True):
    f = address(dst, command=command) + address(src, last=not via, command=False)
    for i, v in enumerate(via):
        f += address(v, last=i == len(via) - 1)
    f += bytes([control])
    if pid is not None:
        f += bytes([pid])
    return f + (info.encode("latin-1") if isinstance(info, str) else info)


def kiss(ax25, port=0):
    body = bytes([port << 4]) + ax25
    body = body.replace(b"\xdb", b"\xdb\xdd").replace(b"\xc0", b"\xdb\xdc")
    return b"\xc0" + body + b"\xc0"


def i_frame(src, dst, ns, nr, text, command=True):
    return frame(src, dst, text, pid=0xF0, control=(nr << 5) | (ns << 1), command=command)


# --- the program ---------------------------------------------------------------------

class Program:
    """veskterm on a KISS TCP link served here, its web view on a free port."""

    def __init__(self, binary, options=(), settings=""):
        self.dir = tempfile.mkdtemp(prefix="veskterm-browser-")
        if settings:
            with open(os.path.join(self.dir, "Vesk.Ini"), "w", newline="") as f:
                f.write(settings)
        self.modem = socket.socket()
        self.modem.bind(("127.0.0.1", 0))
        self.modem.listen(1)
        args = [binary, "--tcp", "127.0.0.1:%d" % self.modem.getsockname()[1], "--plain", "--http", "0",
                "--dir", self.dir] + list(options)
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
        self.modem.settimeout(10)
        self.link, _ = self.modem.accept()
        self.out = b""
        self.port = None
        deadline = time.time() + 10
        while self.port is None and time.time() < deadline:
            line = self.process.stdout.readline()
            if not line:
                break
            self.out += line
            text = line.decode("utf-8", "replace")
            if " Web-Ansicht: http://127.0.0.1:" in text:
                self.port = int(text.split("127.0.0.1:")[1].split("/")[0])
        if self.port is None:
            raise RuntimeError("no web view: " + self.out.decode("utf-8", "replace"))
        # Standard output is read on, so the program never waits for it.
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):
        for line in self.process.stdout:
            self.out += line

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def send(self, *frames):
        for f in frames:
            self.link.sendall(kiss(f))

    def send_raw(self, data):
        self.link.sendall(data)

    def published(self):
        time.sleep(1.4)  # the counters and tables are published once a second

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
        self.link.close()
        self.modem.close()
        shutil.rmtree(self.dir, ignore_errors=True)


# --- the browser ----------------------------------------------------------------------

class Browser:
    """Headless Chromium and one page, over the DevTools protocol."""

    def __init__(self):
        binary = shutil.which("chromium") or shutil.which("chromium-browser")
        if not binary:
            missing("chromium (Debian package chromium)")
        if websocket is None:
            missing("python3-websocket (Debian package python3-websocket)")
        self.profile = tempfile.mkdtemp(prefix="veskterm-chromium-")
        self.process = subprocess.Popen(
            [binary, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--no-default-browser-check", "--disable-background-networking", "--remote-allow-origins=*",
             "--remote-debugging-port=0", "--user-data-dir=" + self.profile, "--window-size=1280,900",
             "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            # Chromium ends its whole process group when it quits.
            start_new_session=True)
        # Chromium makes the file first and writes the port into it after:
        # wait for a whole first line.
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.time() + 30
        port = None
        while port is None and time.time() < deadline:
            try:
                with open(port_file) as f:
                    line = f.readline()
                if line.endswith("\n") and line.strip().isdigit():
                    port = int(line)
            except FileNotFoundError:
                pass
            if port is None:
                time.sleep(0.05)
        if port is None:
            raise RuntimeError("Chromium did not say its DevTools port within 30 s")
        targets = []
        while not targets and time.time() < deadline:
            with urllib.request.urlopen("http://127.0.0.1:%d/json/list" % port) as r:
                targets = [t for t in json.load(r) if t["type"] == "page"]
        self.ws = websocket.create_connection(targets[0]["webSocketDebuggerUrl"], timeout=30)
        self.next_id = 0
        self.events = []
        self.call("Page.enable")
        self.call("Runtime.enable")
        self.call("Log.enable")

    def call(self, method, **params):
        self.next_id += 1
        ask = self.next_id
        self.ws.send(json.dumps({"id": ask, "method": method, "params": params}))
        while True:
            message = json.loads(self.ws.recv())
            if message.get("id") == ask:
                if "error" in message:
                    raise RuntimeError(method + ": " + json.dumps(message["error"]))
                return message.get("result", {})
            self.events.append(message)

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in result:
            raise RuntimeError(expression + ": " + json.dumps(result["exceptionDetails"]))
        return result["result"].get("value")

    def open(self, url):
        self.call("Page.navigate", url=url)
        self.wait("document.readyState === 'complete' && location.href === " + json.dumps(url))

    def wait(self, condition, seconds=10):
        deadline = time.time() + seconds
        while time.time() < deadline:
            if self.evaluate("!!(" + condition + ")"):
                return True
            time.sleep(0.03)
        raise AssertionError("not within %s s: %s" % (seconds, condition))

    def problems(self):
        """Console errors and CSP reports the pages caused so far."""
        found = []
        for e in self.events:
            if e.get("method") == "Log.entryAdded" and e["params"]["entry"]["level"] == "error":
                entry = e["params"]["entry"]
                found.append(entry["text"] + " " + entry.get("url", ""))
            if e.get("method") == "Runtime.exceptionThrown":
                found.append(json.dumps(e["params"]["exceptionDetails"]))
        return found

    def close(self):
        try:
            self.ws.close()
        finally:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
            shutil.rmtree(self.profile, ignore_errors=True)


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


# --- the checks ------------------------------------------------------------------------

def check_live(program, browser):
    browser.open(program.url("/"))
    browser.wait("window.vesk && vesk.source.readyState === EventSource.OPEN")
    expect("T=Textk\u00f6rper(AN)" in browser.evaluate("document.getElementById('status').textContent"),
           "the status rows")
    sent = time.time()
    program.send(frame("DL1ABC", "CQ", "live aus dem Modem"))
    browser.wait("document.getElementById('traffic').textContent.includes('live aus dem Modem')", 2)
    expect(time.time() - sent < 2, "the frame within two seconds")
    # The display line in Farbe_Header_AX25_Info (light cyan on blue), the
    # body in Farbe_Vesk_Default (white on black).
    colours = browser.evaluate("""(() => {
        const spans = [...document.querySelectorAll('#traffic span')];
        const head = spans.find(s => s.textContent.includes('DL1ABC\u00bbCQ'));
        const body = spans.find(s => s.textContent.includes('live aus dem Modem'));
        const c = e => { const s = getComputedStyle(e); return [s.color, s.backgroundColor]; };
        return [c(head), c(body)];
    })()""")
    expect(colours[0] == ["rgb(85, 255, 255)", "rgb(0, 0, 170)"], "header line colours %s" % colours[0])
    expect(colours[1] == ["rgb(255, 255, 255)", "rgb(0, 0, 0)"], "body colours %s" % colours[1])
    # The status rows follow with the counters, in the status window's colours.
    browser.wait("document.getElementById('status').textContent.includes('S=Spy(aus,1)')", 3)
    status = browser.evaluate("getComputedStyle(document.querySelector('#status span')).color")
    expect(status == "rgb(85, 85, 85)", "status row colour " + status)

    # The callsign filter keeps the frames that name the call.
    browser.evaluate("""(() => { const f = document.getElementById('filter');
        f.value = 'db0xyz'; f.dispatchEvent(new Event('input')); })()""")
    program.send(frame("DB0XYZ", "CQ", "vom Knoten"), frame("DL7OTH", "CQ", "von anderswo"))
    browser.wait("document.getElementById('traffic').textContent.includes('von anderswo')", 2)
    hidden = browser.evaluate("""(() => {
        const shown = g => !g.classList.contains('hidden');
        const group = t => [...document.querySelectorAll('#traffic .frame')].find(g => g.textContent.includes(t));
        return [shown(group('vom Knoten')), shown(group('von anderswo')), shown(group('live aus dem Modem'))];
    })()""")
    expect(hidden == [True, False, False], "filtered %s" % hidden)
    browser.evaluate("""(() => { const f = document.getElementById('filter');
        f.value = ''; f.dispatchEvent(new Event('input')); })()""")

    # Paused, the lines wait; going on shows them.
    browser.evaluate("document.getElementById('pause').click()")
    program.send(frame("DL1ABC", "CQ", "waehrend der Pause"))
    time.sleep(1)
    expect(not browser.evaluate("document.getElementById('traffic').textContent.includes('waehrend der Pause')"),
           "nothing shown while paused")
    expect("angehalten" in browser.evaluate("document.getElementById('state').textContent"), "the pause shown")
    browser.evaluate("document.getElementById('pause').click()")
    browser.wait("document.getElementById('traffic').textContent.includes('waehrend der Pause')", 1)


XSS_TEXT = "<img src=x onerror=\"window.pwned=1\"><script>window.pwned=2</script>"


def check_text(program, browser):
    program.send(frame("<IMG>", "CQ", XSS_TEXT),
                 frame("DL1ABC", "APRS", "!5230.00N/01324.00E-" + "<img src=x onerror=window.pwned=3>"),
                 frame("DL1ABC", "<SCR>", "<script>window.pwned=4</script>"))
    program.published()
    browser.open(program.url("/"))
    browser.wait("window.vesk && vesk.source.readyState === EventSource.OPEN")
    program.send(frame("<B>X", "CQ", XSS_TEXT + " live"))
    browser.wait("document.getElementById('traffic').textContent.includes('live')", 2)
    for page in ("/", "/stations", "/connections", "/map"):
        if page != "/":
            browser.open(program.url(page))
        if page == "/map":
            browser.wait("window.vesk && vesk.markers.size === 1")
            browser.evaluate("void vesk.markers.get('DL1ABC').openPopup()")
            browser.wait("document.querySelector('.vesk-popup')")
        elements = browser.evaluate("document.querySelectorAll('main img, main script, main b').length")
        expect(elements == 0, "%s: elements from the air: %s" % (page, elements))
        expect(browser.evaluate("window.pwned") is None, page + ": a received script ran")
        text = browser.evaluate("document.querySelector('main').textContent")
        wanted = {"/": XSS_TEXT, "/stations": "<img src=x onerror=window.pwned=3>",
                  "/connections": "<IMG>", "/map": "<img src=x onerror=window.pwned=3>"}[page]
        expect(wanted in text, "%s shows %r as text" % (page, wanted))
    browser.open(program.url("/"))
    expect("\u2591\u2591AX25\u2591<IMG>\u00bbCQ" in browser.evaluate("document.getElementById('traffic').textContent"),
           "the callsign as text")
    expect(browser.evaluate("window.pwned") is None, "a received script ran")


def check_pages(program, browser):
    program.send(frame("DL1ABC", "APRS", "!5230.00N/01324.00E-Zuhause", via=("DB0ABC*", "WIDE2-1")),
                 i_frame("DL1ABC", "DB0XYZ", 0, 0, "Hallo Knoten\r"),
                 i_frame("DB0XYZ", "DL1ABC", 0, 1, "Willkommen\r", command=False))
    program.send_raw(kiss(frame("DL2BBB", "CQ", "auf Port 1"), port=1))
    program.published()
    browser.open(program.url("/stations"))
    rows = browser.evaluate("""[...document.querySelectorAll('#stations tbody tr')]
        .map(r => [...r.cells].map(c => c.textContent))""")
    by_call = {r[0]: r for r in rows}
    expect(set(by_call) == {"DL1ABC", "DB0XYZ", "DL2BBB"}, "stations %s" % sorted(by_call))
    dl1 = by_call["DL1ABC"]
    expect(dl1[3] == "2" and dl1[5] == "direkt" and dl1[6] == "DB0XYZ" and dl1[7] == "0", "DL1ABC row %s" % dl1)
    expect(by_call["DL2BBB"][7] == "1", "port 1 %s" % by_call["DL2BBB"])
    expect(dl1[8] == "52\u00b030,00' N 013\u00b024,00' O" and dl1[9] == "/- Haus" and dl1[10] == "Zuhause",
           "APRS fields %s" % dl1)
    expect(dl1[11] == "61.9 km" and dl1[12] == "26\u00b0", "distance and bearing %s" % dl1)
    # Sorted by frames, most first, through the column's link.
    browser.evaluate("[...document.querySelectorAll('#stations th a')].find(a => a.textContent.startsWith('Frames')).click()")
    browser.wait("location.search === '?sort=frames&order=desc' && document.readyState === 'complete'")
    first = browser.evaluate("document.querySelector('#stations tbody tr').cells[0].textContent")
    expect(first == "DL1ABC", "most frames first: " + first)

    browser.open(program.url("/connections"))
    rows = browser.evaluate("""[...document.querySelectorAll('#connections tbody tr')]
        .map(r => [...r.cells].map(c => c.textContent))""")
    pair = [r for r in rows if r[1] == "DL1ABC\u00bbDB0XYZ"]
    expect(len(pair) == 1, "the pair %s" % rows)
    expect(pair[0][3] == "13/13" and pair[0][4] == "1/1/0", "its statistics %s" % pair[0])
    answer = rows[rows.index(pair[0]) + 1]
    expect(answer[2] == "DB0XYZ \u2192 DL1ABC" and answer[3] == "11/11", "the other direction %s" % answer)

    browser.open(program.url("/plots"))
    plots = browser.evaluate("""[...document.querySelectorAll('svg.plot')].map(s =>
        [s.querySelector('title').textContent, s.querySelector('path.bars').getAttribute('d')])""")
    expect(len(plots) == 4, "four plots")
    bars = [d.startswith("M1499 172v") for _, d in plots]
    expect(bars == [True, True, False, True], "a bar for this minute, none for damage: %s" % plots)
    expect(browser.problems() == [], "console errors %s" % browser.problems())


def check_map(program, browser):
    program.send(frame("DL1ABC", "APRS", "!5230.00N/01324.00E-Zuhause"),
                 frame("DK2XY-9", "APRS", "=4807.50S\\01100.25W>Unterwegs"))
    program.published()
    browser.open(program.url("/map"))
    browser.wait("window.vesk && vesk.markers.size === 2")
    found = browser.evaluate("""(() => {
        const out = {};
        for (const [call, m] of vesk.markers) {
            const at = m.getLatLng();
            const point = vesk.map.latLngToContainerPoint(at);
            const box = m.getElement().getBoundingClientRect();
            const map = document.getElementById('map').getBoundingClientRect();
            out[call] = [at.lat, at.lng, Math.abs(box.left + box.width / 2 - map.left - point.x),
                         Math.abs(box.top + box.height / 2 - map.top - point.y), m.getElement().textContent];
        }
        return out;
    })()""")
    expect(found["DL1ABC"][:2] == [52.5, 13.4], "DL1ABC at %s" % found["DL1ABC"][:2])
    expect(found["DK2XY-9"][:2] == [-48.125, -11.004167], "DK2XY-9 at %s" % found["DK2XY-9"][:2])
    for call, f in found.items():
        expect(f[2] < 1.5 and f[3] < 1.5, "%s drawn at its point (off by %s, %s)" % (call, f[2], f[3]))
    expect(found["DL1ABC"][4] == "-" and found["DK2XY-9"][4] == ">", "the symbols %s" % found)
    expect(browser.evaluate("document.querySelectorAll('.leaflet-tile').length") == 0, "no tiles")
    expect(browser.evaluate("document.querySelectorAll('.leaflet-overlay-pane path').length") > 10, "the graticule")
    expect(browser.evaluate("document.querySelectorAll('.vesk-qth').length") == 1, "the QTH")
    browser.evaluate("void vesk.markers.get('DL1ABC').openPopup()")
    popup = browser.evaluate("document.querySelector('.vesk-popup').textContent")
    expect("!5230.00N/01324.00E-Zuhause" in popup and "direkt" in popup, "the popup " + popup)
    expect(browser.problems() == [], "console errors %s" % browser.problems())


def check_links(program, browser):
    with open(SAMPLE, "rb") as f:
        program.send_raw(f.read())
    program.published()
    browser.open(program.url("/connections"))
    link = browser.evaluate("(document.querySelector('#connections a') || {}).href")
    expect(link and "/files/SPY/" in link, "a spy file link: %s" % link)
    browser.evaluate("document.querySelector('#connections a').click()")
    browser.wait("location.href === " + json.dumps(link))
    browser.wait("document.readyState === 'complete'")
    spy = browser.evaluate("document.body.textContent")
    expect(spy.startswith("From:") or "Spy" in spy or len(spy) > 20, "the spy file: %r" % spy[:200])
    expect("\ufffd" not in spy, "the spy file in UTF-8")

    # The spy index of the navigation, then one of its links.
    browser.open(program.url("/"))
    browser.evaluate("[...document.querySelectorAll('nav a')].find(a => a.textContent === 'Spy-Index').click()")
    browser.wait("location.pathname === '/files/SPY_IDX.HTM' && document.readyState === 'complete'")
    entries = browser.evaluate("[...document.querySelectorAll('a')].map(a => a.href)")
    expect(any("/files/SPY/" in e for e in entries), "spy index links %s" % entries)
    browser.open(entries[0])
    expect(browser.evaluate("document.title") != "404", "a spy index link works")

    # The mail index, a category, a mail.
    browser.open(program.url("/"))
    browser.evaluate("[...document.querySelectorAll('nav a')].find(a => a.textContent === 'Mail-Index').click()")
    browser.wait("location.pathname === '/files/BBS/MAIL_IDX.HTM' && document.readyState === 'complete'")
    categories = browser.evaluate("[...document.querySelectorAll('a')].map(a => a.href)")
    expect(categories, "the mail index has links")
    browser.evaluate("document.querySelector('a').click()")
    browser.wait("location.href === " + json.dumps(categories[0]) + " && document.readyState === 'complete'")
    expect(browser.evaluate("document.title") != "404", "the category index " + categories[0])
    mails = browser.evaluate("[...document.querySelectorAll('pre a')].map(a => a.href)")
    mails = [m for m in mails if m.endswith(".Txt")]
    expect(mails, "the category index links mails")
    browser.open(mails[0])
    mail = browser.evaluate("document.body.textContent")
    expect("Subject:" in mail or "To:" in mail, "the mail: %r" % mail[:300])
    expect("\ufffd" not in mail, "the mail in UTF-8")


CHECKS = {
    "live": (check_live, [], ""),
    "text": (check_text, ["--aprs"], ""),
    "pages": (check_pages, ["--qth", "52.0,13.0"], "Spy=TRUE\r\n"),
    "map": (check_map, ["--qth", "52.0,13.0"], ""),
    "links": (check_links, [], "Spy=TRUE\r\nMailSpy=TRUE\r\nBCRx=TRUE\r\n"),
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--check", required=True, choices=sorted(CHECKS))
    args = parser.parse_args()
    check, options, settings = CHECKS[args.check]
    browser = Browser()
    program = None
    try:
        program = Program(args.binary, options, settings)
        check(program, browser)
    except AssertionError as e:
        print("FAILED %s: %s" % (args.check, e), file=sys.stderr)
        return 1
    finally:
        browser.close()
        if program:
            program.close()
    print("ok " + args.check)
    return 0


if __name__ == "__main__":
    sys.exit(main())
