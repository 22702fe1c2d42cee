#!/usr/bin/env python3
"""Smoke test of the Windows build: runs nh3-station.exe under wine64, headless, in a private
Wine prefix, on free loopback ports, and checks it from Linux.

Usage: wine_smoke.py path/to/nh3-station.exe
"""
import datetime
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

START_TIMEOUT = 90  # seconds; a cold Wine start-up can be slow on a loaded machine
DEVICE = "capteur-é"
JOURNAL = "live_" + DEVICE + ".csv"
LIVE_HEADER = ("t_pc,t_meas,ts_ms,freq_hz,r2_raw_ohm,r2_deriv_corr_ohm,r2_kalman_corr_ohm,kal_a0,kal_a1,"
               "nh3_kal_ppb,nh3_deriv_ppb,t_c,rh_pct,p_hpa,vbat,soc,deviceId,src")


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def find_wine(name):
    """wine64 and wineserver: on PATH, or where Debian's wine64 package puts them."""
    for candidate in (shutil.which(name), "/usr/lib/wine/" + name):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    raise Failure(name + " not found (install the wine64 package)")


_taken_ports = set()


def free_port():
    """A port free on 127.0.0.1 for both TCP and UDP a moment ago, never handed out twice
    (the kernel may give a closed number again; a station's four ports must differ)."""
    for _ in range(200):
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as t:
            t.bind(("127.0.0.1", 0))
            port = t.getsockname()[1]
            if port in _taken_ports:
                continue
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as u:
                try:
                    u.bind(("127.0.0.1", port))
                except OSError:
                    continue
            _taken_ports.add(port)
            return port
    raise Failure("no free port")


class Wine:
    """A private prefix in a temporary folder, booted once, with one persistent wineserver."""

    def __init__(self, folder):
        self.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.env.update(WINEPREFIX=os.path.join(folder, "prefix"), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree=;mshtml=")  # never offer to install Mono or Gecko
        self.wine64 = find_wine("wine64")
        self.wineserver = find_wine("wineserver")
        # The station's browser opener lands here: a stand-in that records the address.
        self.bin = os.path.join(folder, "bin")
        os.mkdir(self.bin)
        self.browser_log = os.path.join(folder, "browser.txt")
        opener = os.path.join(self.bin, "xdg-open")
        with open(opener, "w") as f:
            f.write('#!/bin/sh\necho "$@" >> "%s"\n' % self.browser_log)
        os.chmod(opener, 0o755)
        self.env["PATH"] = self.bin + os.pathsep + self.env.get("PATH", "/usr/bin:/bin")

    def boot(self):
        os.mkdir(self.env["WINEPREFIX"])
        subprocess.run([self.wineserver, "-p"], env=self.env, check=True)
        started = time.monotonic()
        subprocess.run([self.wine64, "wineboot", "--init"], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
        print("wine prefix ready in %.0f s" % (time.monotonic() - started))

    def stop(self):
        subprocess.run([self.wineserver, "-k"], env=self.env, stderr=subprocess.DEVNULL)
        subprocess.run([self.wineserver, "-w"], env=self.env, stderr=subprocess.DEVNULL, timeout=60)


class Station:
    """nh3-station.exe started under Wine from a folder of its own, standard output collected."""

    def __init__(self, wine, exe_dir, cwd, **ports):
        self.ports = {name: ports.get(name) or free_port()
                      for name in ("DASH_PORT", "WS_PORT", "TCP_PORT", "DISC_PORT")}
        self.lines = []
        self.changed = threading.Condition()
        env = dict(wine.env, **{k: str(v) for k, v in self.ports.items()})
        self.process = subprocess.Popen([wine.wine64, os.path.join(exe_dir, "nh3-station.exe")], env=env,
                                        cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
        threading.Thread(target=self._read, daemon=True).start()
        self.stderr = b""
        threading.Thread(target=self._read_stderr, daemon=True).start()

    def _read(self):
        for raw in self.process.stdout:
            with self.changed:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\r\n"))
                self.changed.notify_all()

    def _read_stderr(self):
        self.stderr = self.process.stderr.read()

    def port(self, name):
        return self.ports[name]

    def wait_lines(self, text, count=1, timeout=20):
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                found = [line for line in self.lines if text in line]
                if len(found) >= count:
                    return found
                left = deadline - time.monotonic()
                if left <= 0 or self.process.poll() is not None:
                    raise Failure("no %d line(s) with %r; output so far:\n%s" % (count, text, self.output()))
                self.changed.wait(min(left, 0.5))

    def output(self):
        return "\n".join(self.lines) + "\n--- stderr ---\n" + self.stderr.decode("utf-8", "replace")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=30)

    # "with Station(...) as station:" shows the station's output when a check fails, and always stops it.
    def __enter__(self):
        return self

    def __exit__(self, kind, value, traceback):
        if kind is not None:
            print(self.output(), file=sys.stderr)
        self.stop()


def discovery(port):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(5)
        s.sendto(b"HELLO_NH3:smoke", ("127.0.0.1", port))
        return s.recvfrom(1024)[0].decode()


def send_records(port, records):
    with connect(port) as s:
        s.sendall("".join(r + "\n" for r in records).encode("utf-8"))
        time.sleep(0.5)  # let the station read before the close


def connect(port, timeout=20):
    """A connection to 127.0.0.1:port; refusals are retried (the dashboard binds after the banner)."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=10)
        except ConnectionRefusedError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.1)


def http_get(port):
    with connect(port) as s:
        s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
        data = b""
        while chunk := s.recv(65536):
            data += chunk
    return data.decode("utf-8", "replace")


def http_post(port, target, body):
    """The answer body of a POST without compression (the page's reaction calls)."""
    data = body.encode("utf-8")
    with connect(port) as s:
        s.sendall(b"POST %s HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                  b"Content-Length: %d\r\nConnection: close\r\n\r\n" % (target.encode(), len(data)) + data)
        answer = b""
        while chunk := s.recv(65536):
            answer += chunk
    head, _, payload = answer.partition(b"\r\n\r\n")
    check(head.startswith(b"HTTP/1.1 200"), "%s answered: %r" % (target, answer[:300]))
    return payload.decode("utf-8")


def texts(element):
    """Every text of an element tree, depth first."""
    out = [element["text"]] if element.get("text") else []
    for child in element.get("children", []):
        out += texts(child)
    return out


# One overview card from a journal with known values, through the call the page makes: the value
# texts prove the number formatting (rounding of the exact double, ties to even, grouping) on
# the real platform.
CARD_DEVICE = "carte-tuiles"
CARD_COLUMNS = "t_meas,nh3_kal_ppb,nh3_deriv_ppb,r2_raw_ohm,r2_kalman_corr_ohm,r2_deriv_corr_ohm,freq_hz,t_c,rh_pct"
CARD_VALUES = "12345.678,999.95,152340.456,0.125,2.675,31250.5,-0.04,45.35"
CARD_TEXTS = ["12 345.7 ppb", "0.12 Ω", "152340.46 Ω", "-0.0 °C",
              "1 000.0 ppb", "2.67 Ω", "31 250.50 Hz", "45.4 %RH"]


def overview_card(station, exe_dir):
    now = datetime.datetime.now().strftime("%Y-%m-%dT%H:%M:%S.%f")[:-3]
    with open(os.path.join(exe_dir, "data", "live_%s.csv" % CARD_DEVICE), "wb") as f:
        f.write(("%s\r\n%s,%s\r\n" % (CARD_COLUMNS, now, CARD_VALUES)).encode("utf-8"))
    body = http_post(station.port("DASH_PORT"), "/reactions/render_tab",
                     json.dumps([1, "overview", [CARD_DEVICE], 1, None, 30]))
    content = json.loads(body)[0]["value"]
    cards = content.get("children", [])
    check(len(cards) == 1, "one overview card: %s" % body[:500])
    shown = texts(cards[0])
    check(shown[1] == CARD_DEVICE, "card of %s: %r" % (CARD_DEVICE, shown))
    check(shown[5::3] == CARD_TEXTS, "value texts %r, expected %r" % (shown[5::3], CARD_TEXTS))
    print("overview card ok")


def parse_local(text):
    return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%f")


def normal_start(wine, exe_dir, cwd):
    """Banner, discovery, two journaled TCP records with CR LF line ends, the dashboard, the browser."""
    with Station(wine, exe_dir, cwd) as station:
        station.wait_lines("[TCP] listening on", timeout=START_TIMEOUT)
        station.wait_lines("[UDP] listening on")
        p = station.port
        check(station.wait_lines("[APP] APP_ROOT=")[0].endswith("\\poste-é"), "APP_ROOT names the exe folder")
        check(station.wait_lines("[APP] DATA_DIR=")[0].endswith("\\poste-é\\data"), "DATA_DIR is APP_ROOT\\data")
        station.wait_lines("[APP] WS_PORT=%d  TCP_PORT=%d  DISC_PORT=%d" % (p("WS_PORT"), p("TCP_PORT"), p("DISC_PORT")))
        station.wait_lines("[APP] Si tu vois '[WS] FAILED to start', c'est souvent le port 80 (droits admin).")
        station.wait_lines("[BROKER] Threads réseau lancés (UDP/TCP/WS).")
        print("banner ok")

        check(discovery(p("DISC_PORT")) == "OK_NH3:%d" % p("TCP_PORT"), "discovery reply")
        print("discovery ok")

        before = datetime.datetime.now()
        send_records(p("TCP_PORT"), ['{"deviceId":"%s","ts_ms":1000,"t_c":21.5}' % DEVICE,
                                     '{"deviceId":"%s","ts_ms":3500,"t_c":21.75}' % DEVICE])
        station.wait_lines("[NET WRITE] %s OK -> %s ts=" % (JOURNAL, DEVICE), count=2)
        after = datetime.datetime.now()
        path = os.path.join(exe_dir, "data", JOURNAL)
        check(os.path.isfile(path), "journal %s exists: %s" % (JOURNAL, os.listdir(os.path.join(exe_dir, "data"))))
        with open(path, "rb") as f:
            content = f.read()
        check(content.count(b"\n") == 3 and content.count(b"\r\n") == 3 and content.endswith(b"\r\n"),
              "header and two rows, each ending with CR LF: %r" % content)
        lines = content.decode("utf-8").split("\r\n")[:-1]
        check(lines[0] == LIVE_HEADER, "journal header")
        rows = [line.split(",") for line in lines[1:]]
        check([r[2] for r in rows] == ["1000", "3500"] and [r[11] for r in rows] == ["21.5", "21.75"],
              "row values: %r" % rows)
        check(all(r[16] == DEVICE and r[17] == "tcp" for r in rows), "deviceId and src columns")
        # t_pc is the PC's local time (GetLocalTime); t_meas follows the counter, 2.5 s apart.
        slack = datetime.timedelta(seconds=2)
        check(all(before - slack <= parse_local(r[0]) <= after + slack for r in rows),
              "t_pc is local time now: %r, between %s and %s" % ([r[0] for r in rows], before, after))
        check(parse_local(rows[1][1]) - parse_local(rows[0][1]) == datetime.timedelta(milliseconds=2500),
              "t_meas follows ts_ms")
        print("journal ok")

        page = http_get(p("DASH_PORT"))
        check(page.startswith("HTTP/1.1 200") and "Ulmara NH₃ — Dashboard" in page, "dashboard page: " + page[:300])
        print("dashboard ok")

        overview_card(station, exe_dir)

        deadline = time.monotonic() + 20
        url = "http://127.0.0.1:%d" % p("DASH_PORT")
        while not (os.path.exists(wine.browser_log) and url in open(wine.browser_log).read()):
            check(time.monotonic() < deadline, "the default browser was asked to open " + url)
            time.sleep(0.2)
        print("browser ok")


def websocket_port_taken(wine, exe_dir, cwd):
    """With the WebSocket port held by another program the station says so and serves on."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as blocker:
        blocker.bind(("0.0.0.0", free_port()))
        blocker.listen(1)
        with Station(wine, exe_dir, cwd, WS_PORT=blocker.getsockname()[1]) as station:
            station.wait_lines("[TCP] listening on", timeout=START_TIMEOUT)
            station.wait_lines("[WS] FAILED to start")
            send_records(station.port("TCP_PORT"), ['{"deviceId":"%s","ts_ms":9000}' % DEVICE])
            station.wait_lines("[NET WRITE] %s OK -> %s ts=9000" % (JOURNAL, DEVICE))
            check(http_get(station.port("DASH_PORT")).startswith("HTTP/1.1 200"), "dashboard still served")
            check(station.process.poll() is None, "station still running")
            print("WebSocket port taken ok")


def main():
    exe = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="nh3-wine-") as folder:
        wine = Wine(folder)
        # A folder with a non-ASCII name, and a working folder elsewhere: neither may matter.
        exe_dir = os.path.join(folder, "poste-é")
        os.mkdir(exe_dir)
        shutil.copy(exe, exe_dir)
        try:
            wine.boot()
            normal_start(wine, exe_dir, cwd=folder)
            websocket_port_taken(wine, exe_dir, cwd=folder)
        except Failure as e:
            print("windows smoke test FAILED: %s" % e, file=sys.stderr)
            return 1
        finally:
            wine.stop()
    print("windows smoke test passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
