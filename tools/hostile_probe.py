#!/usr/bin/env python3
"""Hostile-client probe of a station executable, on loopback only: starts nh3-station in a
temporary folder on free ports, attacks it and prints what its normal users got meanwhile.

  hostile_probe.py slow-http EXE [--clients 300] [--seconds 30]
      slow clients each send a request header one byte every few seconds (reconnecting when
      closed) while a normal client loads the page once a second: answers, failures, latency.
  hostile_probe.py idle-tcp EXE [--idle 1010] [--nofile 1024]
      with the station's descriptor limit set to --nofile (soft and hard), a board connects,
      then --idle connections to the TCP port stay silent; the board then sends 20 records:
      rows journaled, the page load and a WebSocket opening handshake.
"""
import argparse
import os
import resource
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

LOOPBACK = "127.0.0.1"


def free_port(taken=set()):
    for _ in range(200):
        with socket.socket() as t:
            t.bind((LOOPBACK, 0))
            port = t.getsockname()[1]
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as u:
            try:
                u.bind((LOOPBACK, port))
            except OSError:
                continue
        if port not in taken:
            taken.add(port)
            return port
    raise RuntimeError("no free port")


class Station:
    def __init__(self, exe, folder, nofile=None):
        self.folder = folder
        shutil.copy(exe, os.path.join(folder, "nh3-station"))
        bin_dir = os.path.join(folder, "bin")
        os.mkdir(bin_dir)
        with open(os.path.join(bin_dir, "xdg-open"), "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)
        self.ports = {k: free_port() for k in ("DASH_PORT", "WS_PORT", "TCP_PORT", "DISC_PORT")}
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""),
                   **{k: str(v) for k, v in self.ports.items()})

        def limit():
            if nofile:
                resource.setrlimit(resource.RLIMIT_NOFILE, (nofile, nofile))

        self.out = open(os.path.join(folder, "stdout.txt"), "wb")
        self.process = subprocess.Popen([os.path.join(folder, "nh3-station")], env=env, cwd="/",
                                        stdout=self.out, stderr=subprocess.STDOUT, preexec_fn=limit)
        deadline = time.monotonic() + 20
        while True:
            try:
                socket.create_connection((LOOPBACK, self.ports["DASH_PORT"]), timeout=1).close()
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise RuntimeError("station did not come up")
                time.sleep(0.1)
        time.sleep(0.5)

    def output(self):
        with open(os.path.join(self.folder, "stdout.txt"), "rb") as f:
            return f.read().decode("utf-8", "replace").splitlines()

    def stop(self):
        self.process.kill()
        self.process.wait()


def timed_get(port, timeout=5.0):
    """Seconds to a whole 200 answer to GET /, or None."""
    start = time.monotonic()
    try:
        with socket.create_connection((LOOPBACK, port), timeout=timeout) as s:
            s.settimeout(max(0.1, timeout - (time.monotonic() - start)))
            s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
            data = b""
            while chunk := s.recv(65536):
                data += chunk
                if time.monotonic() - start > timeout:
                    return None
        return time.monotonic() - start if data.startswith(b"HTTP/1.1 200") else None
    except OSError:
        return None


def ws_handshake(port, timeout=5.0):
    try:
        with socket.create_connection((LOOPBACK, port), timeout=timeout) as s:
            s.settimeout(timeout)
            s.sendall(b"GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      b"Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n")
            return s.recv(1024).startswith(b"HTTP/1.1 101")
    except OSError:
        return False


def summary(latencies):
    answered = [x for x in latencies if x is not None]
    text = "%d of %d answered, %d within 1 s" % (len(answered), len(latencies), sum(x < 1 for x in answered))
    if answered:
        text += ", latency median %.3f s, max %.3f s" % (statistics.median(answered), max(answered))
    return text


def slow_http(args, station):
    port = station.ports["DASH_PORT"]
    request = b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + b"a" * 200 + b"\r\n\r\n"
    stop = threading.Event()
    reconnects = [0]

    def attacker():
        slots = [None] * args.clients  # (socket, bytes sent)
        while not stop.is_set():
            for i, slot in enumerate(slots):
                if stop.is_set():
                    break
                try:
                    if slot is None:
                        s = socket.socket()
                        s.setblocking(False)
                        s.connect_ex((LOOPBACK, port))
                        slots[i] = slot = [s, 0]
                        reconnects[0] += 1
                    slot[0].send(request[slot[1]:slot[1] + 1])
                    slot[1] = min(slot[1] + 1, len(request) - 3)
                except OSError:
                    slot[0].close()
                    slots[i] = None
            stop.wait(args.byte_every)
        for slot in slots:
            if slot:
                slot[0].close()

    thread = threading.Thread(target=attacker)
    thread.start()
    time.sleep(args.byte_every + 1)
    latencies = []
    end = time.monotonic() + args.seconds
    while time.monotonic() < end:
        latencies.append(timed_get(port))
        time.sleep(1)
    stop.set()
    thread.join()
    print("slow-http: %d slow clients (%d connections opened): normal GET / %s"
          % (args.clients, reconnects[0], summary(latencies)))


def idle_tcp(args, station):
    board = socket.create_connection((LOOPBACK, station.ports["TCP_PORT"]))
    time.sleep(0.3)
    idle = []
    for _ in range(args.idle):
        try:
            idle.append(socket.create_connection((LOOPBACK, station.ports["TCP_PORT"]), timeout=2))
        except OSError:
            pass
    time.sleep(2)
    sent = 0
    for i in range(20):
        try:
            board.sendall(b'{"deviceId":"probe","ts_ms":%d}\n' % (1000 * (i + 1)))
            sent += 1
        except OSError:
            break  # the station closed the board's connection
        time.sleep(0.1)
    time.sleep(2)
    latencies = [timed_get(station.ports["DASH_PORT"]) for _ in range(5)]
    ws = ws_handshake(station.ports["WS_PORT"])
    lines = station.output()
    ok = sum("[NET WRITE] live_probe.csv OK" in line for line in lines)
    fail = sum("[NET WRITE] live_probe.csv FAIL" in line for line in lines)
    path = os.path.join(station.folder, "data", "live_probe.csv")
    rows = max(0, len(open(path, "rb").read().splitlines()) - 1) if os.path.exists(path) else 0
    refused = sum(line.startswith("[TCP] error with") for line in lines)
    print("idle-tcp: %d idle connections made (station limit %d): board rows journaled %d of 20 (%d sent "
          "before the station closed it), OK lines %d, FAIL lines %d, TCP error lines %d; GET / %s; "
          "WebSocket handshake %s" % (len(idle), args.nofile, rows, sent, ok, fail, refused, summary(latencies),
                                      "ok" if ws else "FAILED"))
    for s in idle:
        s.close()
    board.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("attack", choices=["slow-http", "idle-tcp"])
    parser.add_argument("exe")
    parser.add_argument("--clients", type=int, default=300)
    parser.add_argument("--byte-every", type=float, default=3.0)
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--idle", type=int, default=1010)
    parser.add_argument("--nofile", type=int, default=1024)
    args = parser.parse_args()
    hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))  # the probe's own sockets
    with tempfile.TemporaryDirectory(prefix="nh3-probe-") as folder:
        station = Station(os.path.abspath(args.exe), folder,
                          nofile=args.nofile if args.attack == "idle-tcp" else None)
        try:
            (slow_http if args.attack == "slow-http" else idle_tcp)(args, station)
        finally:
            station.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
