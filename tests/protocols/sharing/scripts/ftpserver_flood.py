#!/usr/bin/python3
"""Sends FEAT to the sharing FTP server without ever reading a reply, sampling the server's
resident memory from /proc, and meanwhile has a second client log in and fetch a file.

Usage: ftpserver_flood.py PORT SERVER_PID SECONDS LIMIT_MB FILE_NAME
Prints how far the resident memory grew over what it was before the flood (a sanitizer build
starts far above what the application needs), then the second client's replies. Loopback only;
the flood stops after SECONDS, or as soon as the server has grown by LIMIT_MB.
"""
import ftplib
import select
import socket
import sys
import time

port, pid, seconds, limit_mb, name = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), sys.argv[5]


def resident_mb():
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def second_client():
    f = ftplib.FTP()
    f.connect("127.0.0.1", port, timeout=10)
    lines = [f.getwelcome(), f.login("anyone", "x"), f.sendcmd("NOOP")]
    data = bytearray()
    lines.append(f.retrbinary("RETR " + name, data.extend))
    lines.append("got %d bytes" % len(data))
    f.quit()
    return lines


flood = socket.create_connection(("127.0.0.1", port), timeout=10)
flood.setblocking(False)
commands = b"FEAT\r\n" * 2000
start = time.time()
sent = 0
before = peak = resident_mb()
served = None
rounds = 0
while time.time() - start < seconds and peak - before < limit_mb and rounds < 10000000:
    rounds += 1
    try:
        sent += flood.send(commands)
    except BlockingIOError:
        select.select([], [flood], [], 0.05)
    peak = max(peak, resident_mb())
    if served is None and time.time() - start > seconds / 3:
        try:
            served = second_client()
        except Exception as e:
            served = ["second client failed: %r" % e]
elapsed = time.time() - start
flood.close()
print("resident memory grew %.1f MB (from %.1f to %.1f MB; limit %.0f); %.1f MB of FEAT sent in %.1f s"
      % (peak - before, before, peak, limit_mb, sent / 1e6, elapsed))
for line in served or ["second client never ran"]:
    print(line)
