#!/usr/bin/python3
"""Opens more control connections than the sharing FTP server has descriptors left and holds
them without sending a command. Each must get the welcome, then "421 Timeout." and the close
(the ones the listener could not take at first once the earlier ones went), and a client that
comes after them is served.

Usage: ftpserver_held.py PORT SERVER_PID DESCRIPTOR_LIMIT EXTRA DEADLINE_SECONDS
"""
import ftplib
import os
import select
import socket
import sys
import time

port, pid, limit, extra, deadline = (int(a) for a in sys.argv[1:6])
WELCOME = b"220 Tidewater PRO v3.2.1 ready...\r\n"


def descriptors():
    return len(os.listdir("/proc/%d/fd" % pid))


# One client comes and goes first. A sanitizer build checks a type the first time it meets it
# through a pipe, which cannot be made once the descriptors are gone.
before = descriptors()
f = ftplib.FTP()
f.connect("127.0.0.1", port, timeout=10)
f.login("anyone", "x")
f.quit()
end = time.time() + 10
while descriptors() > before and time.time() < end:
    time.sleep(0.05)

count = limit - descriptors() + extra
held = [socket.create_connection(("127.0.0.1", port), timeout=10) for _ in range(count)]
received = {s: b"" for s in held}
still_open = set(held)
end = time.time() + deadline
while still_open and time.time() < end:
    for s in select.select(list(still_open), [], [], 0.5)[0]:
        try:
            got = s.recv(4096)
        except OSError:
            got = b""
        if got:
            received[s] += got
        else:
            still_open.discard(s)
served = sum(1 for s in held if s not in still_open and received[s] == WELCOME + b"421 Timeout.\r\n")
if served == count:
    print("every held connection was welcomed, timed out and closed")
else:
    print("%d of %d held connections were welcomed, timed out and closed; %d still open" % (served, count, len(still_open)))
for s in held:
    s.close()

f = ftplib.FTP()
f.connect("127.0.0.1", port, timeout=10)
print(f.getwelcome())
print(f.login("anyone", "x"))
f.close()
