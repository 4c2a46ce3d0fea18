#!/usr/bin/python3
"""Drives the sharing FTP server command by command with ftplib and checks every reply text.

Usage: ftpserver_commands.py HOST PORT USER PASSWORD SHARED_ROOT
The shared root must hold the fixture the test made: a symbolic link "to-slash" to "/",
"PrivateKeys/key" and a link "pk" to "PrivateKeys". Prints one line per mismatch; exit 1 if any.
"""
import calendar
import ftplib
import os
import socket
import sys

host, port, user, password, root = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
failures = []
WELCOME = "220 Tidewater PRO v3.2.1 ready..."


def connect():
    f = ftplib.FTP()
    f.encoding = "utf-8"
    f.connect(host, port, timeout=10)
    return f


def cmd(f, line):
    try:
        return f.sendcmd(line)
    except ftplib.all_errors as e:
        return str(e)


def check(what, got, want):
    ok = want(got) if callable(want) else got == want
    if not ok:
        failures.append("%s: got %r, want %r" % (what, got, want if not callable(want) else "(predicate)"))


def run_table(f, table):
    for line, want in table:
        check(line, cmd(f, line), want)


def transfer(f, line, upload=None):
    """PASV, the transfer command, the data, the closing reply: returns (150 reply, data, final reply)."""
    pasv = f.sendcmd("PASV")
    numbers = pasv[pasv.index("(") + 1:pasv.index(")")].split(",")
    data_port = int(numbers[4]) * 256 + int(numbers[5])
    check("PASV address", ".".join(numbers[:4]), host)
    s = socket.create_connection((host, data_port), timeout=10)
    first = cmd(f, line)
    if not first.startswith("150"):
        s.close()
        return first, b"", None
    received = b""
    if upload is not None:
        s.sendall(upload)
    else:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            received += chunk
    s.close()
    return first, received, f.getresp()


f = connect()
check("welcome", f.getwelcome(), WELCOME)
run_table(f, [
    ("PWD", "500 'PWD': command not understood."),
    ("SYST", "215 UNIX Type: L8"),
    ("FEAT", "211-Features:\n HOST domain\n UTF8\n SIZE\n REST STREAM\n MDTM\n MFMT\n211 End"),
    ("HOST example.com", WELCOME),
    ("USER someone-else", "331 Please specify the password."),
    ("USER " + user, "331 Please specify the password."),
    ("PASS " + password, "230 Login successful."),
    ("PWD", '257 "/" is current directory.'),
    ("OPTS UTF8 ON", "200 UTF-8 Set."),
    ("OPTS UTF-8 ON", "200 UTF-8 Set."),
    ("OPTS MLST type", "500 'OPTS': command not understood."),
    ("TYPE A", "200 Type set to A."),
    ("TYPE X", "500 Type not understood."),
    ("TYPE i", "200 Type set to I."),
    ("NOOP", "200 Command OK."),
    ("XYZZY", "500 'XYZZY': command not understood."),
    ("STAT", WELCOME),
    ("MKD docs/deep", '257 "/docs/deep" created.'),
    ("CWD docs", "250 CWD command successful."),
    ("PWD", '257 "/docs" is current directory.'),
    ("CWD ..", "250 CWD command successful."),
    ("PWD", '257 "/docs/.." is current directory.'),
    ("CWD ../..", "550 ../..: Bad path argument."),
    ("CWD /nowhere", "550 /nowhere: No such file or directory."),
    ("CDUP", "250 CDUP command successful."),
    ("PWD", '257 "/" is current directory.'),
    ("CWD /docs/deep", "250 CWD command successful."),
    ("CDUP", "250 CDUP command successful."),
    ("PWD", '257 "/docs" is current directory.'),
    ("CWD /", "250 CWD command successful."),
])

# Uploads, sizes, times.
content = bytes(range(256)) * 40 + "é ü".encode()
first, _, last = transfer(f, "STOR docs/a file.bin", upload=content)
check("STOR 150", first, "150 OK to send 'docs/a file.bin'.")
check("STOR 226", last, "226 File Received OK, (%d bytes)." % len(content))
check("stored bytes", open(os.path.join(root, "docs/a file.bin"), "rb").read() == content, True)
run_table(f, [
    ("SIZE docs/a file.bin", "213 %d" % len(content)),
    ("SIZE /docs/none", "550 File not found."),
    ("MFMT 20200102030405 docs/a file.bin", "213 ModifyTime=20200102030405"),
    ("MDTM docs/a file.bin", "213 20200102030405"),
    ("MDTM /docs/none", "550 File not found."),
    ("MFMT 2020 docs/a file.bin", "501 Time must be YYYYMMDDHHMMSS."),
])
check("MFMT is UTC", int(os.stat(os.path.join(root, "docs/a file.bin")).st_mtime),
      calendar.timegm((2020, 1, 2, 3, 4, 5)))

# Downloads with and without a restart offset.
first, data, last = transfer(f, "RETR docs/a file.bin")
check("RETR 150", first, "150 Opening BINARY mode data connection for 'docs/a file.bin' (%d bytes)." % len(content))
check("RETR bytes", data == content, True)
check("RETR 226", last, "226 Transfer complete.")
check("REST", cmd(f, "REST 1000"), "350 Restarting at 1000, send STOR or RETR")
_, data, _ = transfer(f, "RETR /docs/a file.bin")
check("RETR after REST", data == content[1000:], True)
_, data, _ = transfer(f, "RETR /docs/a file.bin")
check("next RETR starts at 0", data == content, True)
check("TYPE A", cmd(f, "TYPE A"), "200 Type set to A.")
first, _, _ = transfer(f, "RETR docs/a file.bin")
check("ASCII wording", first, "150 Opening ASCII mode data connection for 'docs/a file.bin' (%d bytes)." % len(content))
cmd(f, "TYPE I")
first, _, _ = transfer(f, "RETR docs/missing")
check("RETR missing", first, "550 File not found.")

# APPE continues at the end; REST then STOR cuts the file at the offset first.
_, _, last = transfer(f, "APPE docs/a file.bin", upload=b"tail")
check("APPE 226", last, "226 File Received OK, (%d bytes)." % (len(content) + 4))
cmd(f, "REST 10")
_, _, last = transfer(f, "STOR docs/a file.bin", upload=b"XY")
check("REST+STOR 226", last, "226 File Received OK, (12 bytes).")
check("REST+STOR bytes", open(os.path.join(root, "docs/a file.bin"), "rb").read(), content[:10] + b"XY")

# Listings.
open(os.path.join(root, "docs/.hidden"), "w").write("h")
_, listing, last = transfer(f, "LIST docs")
text = listing.decode()
check("LIST hides dot files", ".hidden" in text, False)
check("LIST has the file", any(l.endswith(" a file.bin") for l in text.split("\r\n")), True)
check("LIST line shape", text.split("\r\n")[0][:1] in "d-" and text.endswith("\r\n"), True)
check("LIST 226", last, "226 Transfer complete. %d bytes sent." % len(listing))
_, listing, _ = transfer(f, "LIST -la docs")
check("LIST -la shows dot files", ".hidden" in listing.decode(), True)
_, listing, _ = transfer(f, "NLST docs")
check("NLST names", sorted(listing.decode().split("\r\n")[:-1]), [".hidden", "a file.bin", "deep"])
first, listing, _ = transfer(f, "LIST docs/deep")
check("empty folder", listing, b"total 0\r\n")
check("LIST 150", first, "150 Opening BINARY mode data connection for LIST (9 bytes).")
first, _, _ = transfer(f, "LIST docs/missing")
check("LIST missing", first, "550 File or Folder not found.")
_, listing, _ = transfer(f, "LIST PrivateKeys")
check("private folder lists empty", listing, b"total 0\r\n")
first, _, _ = transfer(f, "LIST -la ../x")
check("LIST -la ../x", first, "550 ../x: Bad path argument.")
stat = cmd(f, "STAT docs/a file.bin")
check("STAT path", stat, lambda s: s.startswith("211-Begin File Status\n-rw") and s.endswith(" a file.bin\n211 End File Status"))
check("STAT missing", cmd(f, "STAT nothing"), "550 File not found.")

# Escapes and the private folder.
for what in ["RETR to-slash/etc/passwd", "RETR /../etc/passwd", "CWD to-slash", "SIZE ../x", "DELE ../../x",
             "MFMT 20200102030405 ../x", "RNFR to-slash/etc/hostname", "MKD ../out"]:
    argument = what.split(" ", 1)[1]
    if what.startswith("MFMT"):
        argument = "../x"
    first = transfer(f, what)[0] if what.startswith("RETR") else cmd(f, what)
    check(what, first, "550 %s: Bad path argument." % argument)
check("bad path in CWD keeps the folder", cmd(f, "PWD"), '257 "/" is current directory.')
for what, want in [("CWD PrivateKeys", "550 /PrivateKeys: No such file or directory."),
                   ("SIZE PrivateKeys/key", "550 File not found."),
                   ("MDTM privatekeys/key", "550 File not found."),
                   ("STAT PrivateKeys/key", "550 File not found."),
                   ("MFMT 20200102030405 PrivateKeys/key", "550 File not found."),
                   ("DELE PrivateKeys/key", "550 Error deleting file."),
                   ("RMD PrivateKeys", "550 Error deleting folder."),
                   ("RNFR pk/key", "550 File not found."),
                   ("RNFR PrivateKeys", "550 File not found.")]:
    check(what, cmd(f, what), want)
for what in ["RETR PRIVATEKEYS/key", "RETR pk/key"]:
    check(what, transfer(f, what)[0], "550 File not found.")
check("APPE private", transfer(f, "APPE PrivateKeys/key")[0], "550 Error opening file.")
_, _, last = transfer(f, "STOR PrivateKeys/new-key", upload=b"k")
check("STOR into private folder", last, "226 File Received OK, (1 bytes).")
check("stored key is private", oct(os.stat(os.path.join(root, "PrivateKeys/new-key")).st_mode & 0o077), "0o0")

# Renames and deletions.
run_table(f, [
    ("RNTO docs/b", "550 send RNFR command first."),
    ("RNFR docs/none", "550 File not found."),
    ("RNFR docs/a file.bin", "350 Ready to rename."),
    ("RNTO docs/b.bin", "250 Renamed OK."),
    ("RNFR docs/b.bin", "350 Ready to rename."),
    ("RNTO docs/.hidden", "550 Rename-To file already exists."),
    ("RNFR docs/b.bin", "350 Ready to rename."),
    ("RNTO PrivateKeys/b.bin", "550 Error renaming file."),
    ("DELE docs/b.bin", "250 Deleted."),
    ("DELE docs/b.bin", "550 Error deleting file."),
    ("RMD docs", "250 Deleted."),
    ("RMD docs", "550 Error deleting folder."),
    ("ABOR", "226 Transfer interrupted."),
])

# A transfer command without PASV does not hang.
check("RETR without PASV", cmd(f, "RETR PrivateKeys/new-key"), "550 File not found.")
open(os.path.join(root, "plain.txt"), "w").write("p")
check("RETR without PASV", cmd(f, "RETR plain.txt"), "425 Use PASV first.")

# After a bad path the commands already sent still run.
f.sock.sendall(b"SIZE ../../x\r\nNOOP\r\n")
check("pipelined bad path", f.getline(), "550 ../../x: Bad path argument.")
check("pipelined next", f.getline(), "200 Command OK.")

# ABOR before the client opened the announced data port: one reply, and nothing follows it.
f.sendcmd("PASV")
check("LIST pending", cmd(f, "LIST"), lambda r: r.startswith("150 Opening BINARY mode data connection for LIST ("))
check("ABOR pending", cmd(f, "ABOR"), "226 Transfer interrupted.")
check("after ABOR", cmd(f, "NOOP"), "200 Command OK.")

check("REIN", cmd(f, "REIN"), WELCOME)
check("after REIN", cmd(f, "PWD"), "500 'PWD': command not understood.")
check("QUIT before login", cmd(f, "QUIT"), "500 'QUIT': command not understood.")
cmd(f, "USER " + user)
cmd(f, "PASS " + password)
check("QUIT", cmd(f, "QUIT"), "221 Goodbye.")
f.close()

# A wrong password ends the connection.
f = connect()
cmd(f, "USER " + user)
check("wrong password", cmd(f, "PASS wrong"), "530 Login incorrect.")
try:
    left = f.sock.recv(100)
except OSError:
    left = b""
check("closed after wrong password", left, b"")
f.close()

# A line that never ends is cut off instead of buffered without bound.
f = connect()
f.sock.sendall(b"NOOP " + b"x" * 16380)  # one byte over the limit: all of it is read before the close
check("endless line", f.getline(), "500 Command line too long.")
try:
    left = f.sock.recv(100)
except OSError:
    left = b""
check("closed after endless line", left, b"")
f.close()

for line in failures:
    print(line)
sys.exit(1 if failures else 0)
