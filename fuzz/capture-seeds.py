#!/usr/bin/python3
"""Captures the seed corpora of fuzz/corpus/ from the real peers and tools the tests use.

    export TW_PEER_USER=... TW_PEERS_DIR=...; bash tests/peers/peers.sh start
    /usr/bin/python3 fuzz/capture-seeds.py

Every seed is what a peer or a client really sent (vsftpd, proftpd, curl, lftp, wget, ftplib,
http.client), or a file the outside tools wrote (Info-ZIP zip, GNU tar, puttygen, plistlib, ImageMagick).
No peer lists in the DOS, VMS or Netware styles: those listing lines are written out below. Seeds of split-input targets end with a few bytes that choose the pieces.
"""
import base64
import os
import plistlib
import re
import shutil
import socket
import struct
import subprocess
import sys
import tarfile
import tempfile
import threading
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, 'corpus')
PEERS = os.environ.get('TW_PEERS_DIR') or sys.exit('set TW_PEERS_DIR (and start tests/peers/peers.sh)')


def env(name):
    values = {}
    with open(os.path.join(PEERS, 'env', name)) as f:
        for line in f:
            k, _, v = line.strip().partition('=')
            values[k] = v
    return values


COMMON = env('common')
USER, PASSWORD, HOME = COMMON['PEER_USER'], COMMON['PEER_PASSWORD'], COMMON['PEER_HOME']
VSFTPD = int(env('vsftpd')['VSFTPD_PLAIN_PORT'])
PROFTPD = int(env('proftpd')['PROFTPD_PORT'])

# Bytes that make splitInput cut a seed into a few pieces (taken from the end of the input).
SPLIT_TRAILER = struct.pack('<HHHB', 17, 300, 5, 3)


def save(target, name, data, trailer=b''):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data + trailer)


def run(*args, **kw):
    return subprocess.run(args, check=True, capture_output=True, timeout=60, **kw).stdout


# ---- a folder on the FTP peers worth listing and fetching -------------------------------------

def plant_peer_folder():
    top = os.path.join(HOME, 'fuzzseed')
    shutil.rmtree(top, ignore_errors=True)
    os.makedirs(os.path.join(top, 'folder with space'))
    os.makedirs(os.path.join(top, 'sub'))
    texts = {
        'readme.txt': b'Seed file for the listing and transfer captures.\n' * 20,
        'name with  two spaces.txt': b'x\n',
        'caf\u00e9 \u00fcml\u00e4ut.txt': b'utf-8 name\n',
        '.hidden': b'hidden\n',
        'sub/inner.bin': bytes(range(256)) * 12,
    }
    for name, data in texts.items():
        with open(os.path.join(top, name), 'wb') as f:
            f.write(data)
    os.symlink('readme.txt', os.path.join(top, 'link to readme'))
    old = os.path.join(top, 'old.txt')
    with open(old, 'wb') as f:
        f.write(b'old\n')
    os.utime(old, (978350400, 978350400))  # 2001: listed with a year, not a time
    run('chown', '-R', USER + ':', top)


# ---- a raw FTP dialogue, recording both directions ----------------------------------------------

class Dialogue:
    def __init__(self, port):
        self.sock = socket.create_connection(('127.0.0.1', port), timeout=10)
        self.file = self.sock.makefile('rb')
        self.received = bytearray()
        self.sent = bytearray()
        self.reply()

    def reply(self):
        first = self.file.readline()
        self.received += first
        text = first
        if first[3:4] == b'-':
            while True:
                line = self.file.readline()
                self.received += line
                text += line
                if not line or (line[:3] == first[:3] and line[3:4] == b' '):
                    break
        return text

    def command(self, line):
        data = line.encode('utf-8') + b'\r\n'
        self.sent += data
        self.sock.sendall(data)
        return self.reply()

    def transfer(self, line):
        """PASV, then the command; returns the data connection's bytes."""
        pasv = self.command('PASV')
        nums = [int(n) for n in re.search(rb'\((\d+),(\d+),(\d+),(\d+),(\d+),(\d+)\)', pasv).groups()]
        data = socket.create_connection(('127.0.0.1', nums[4] * 256 + nums[5]), timeout=10)
        start = self.command(line)
        got = bytearray()
        if start[:1] == b'1':
            while True:
                chunk = data.recv(65536)
                if not chunk:
                    break
                got += chunk
            data.close()  # proftpd sends its completion reply once the client closed too
            self.reply()
        data.close()
        return bytes(got)

    def close(self):
        self.command('QUIT')
        self.sock.close()


def capture_ftp():
    plant_peer_folder()
    for name, port in (('vsftpd', VSFTPD), ('proftpd', PROFTPD)):
        d = Dialogue(port)
        d.command('USER ' + USER)
        d.command('PASS ' + PASSWORD)
        for c in ('SYST', 'FEAT', 'PWD', 'HELP', 'OPTS UTF8 ON', 'TYPE I', 'CWD fuzzseed', 'SIZE readme.txt',
                  'MDTM readme.txt', 'SIZE missing.txt', 'STAT .', 'CWD nowhere', 'NOOP'):
            d.command(c)
        listing = d.transfer('LIST')
        long_listing = d.transfer('LIST -a')
        d.transfer('NLST')
        if name == 'proftpd':
            d.transfer('MLSD')
            d.command('MODE Z')
            save('modez_inflate', 'proftpd-list', d.transfer('LIST'), SPLIT_TRAILER)
            save('modez_inflate', 'proftpd-retr-text', d.transfer('RETR readme.txt'), SPLIT_TRAILER)
            save('modez_inflate', 'proftpd-retr-binary', d.transfer('RETR sub/inner.bin'), SPLIT_TRAILER)
            d.command('MODE S')
        d.close()
        save('ftp_reply', name + '-session', bytes(d.received))
        save('ftp_listing', name + '-list', listing)
        save('ftp_listing', name + '-list-hidden', long_listing)


# ---- FTP clients through a recording relay in front of vsftpd -----------------------------------

class Relay:
    """Forwards one client's control connection to vsftpd and keeps what each side sent."""

    def __init__(self, port):
        self.listener = socket.socket()
        self.listener.bind(('127.0.0.1', 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.target = port
        self.client_bytes = bytearray()
        self.server_bytes = bytearray()
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            server = socket.create_connection(('127.0.0.1', self.target))
            threading.Thread(target=self.pump, args=(client, server, self.client_bytes), daemon=True).start()
            threading.Thread(target=self.pump, args=(server, client, self.server_bytes), daemon=True).start()

    @staticmethod
    def pump(src, dst, record):
        try:
            while True:
                chunk = src.recv(65536)
                if not chunk:
                    break
                record += chunk
                dst.sendall(chunk)
        except OSError:
            pass
        for s in (src, dst):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def close(self):
        self.listener.close()


def as_fuzz_login(stream):
    # The fuzz target's server takes user "tw" with password "pw".
    return stream.replace(b'USER ' + USER.encode(), b'USER tw').replace(b'PASS ' + PASSWORD.encode(), b'PASS pw')


def capture_ftp_clients():
    scratch = tempfile.mkdtemp()
    up = os.path.join(scratch, 'upload.txt')
    with open(up, 'wb') as f:
        f.write(b'uploaded by a client\n' * 10)
    url = lambda relay, path='': 'ftp://%s:%s@127.0.0.1:%d/%s' % (USER, PASSWORD, relay.port, path)
    sessions = {
        'curl-list': lambda r: run('curl', '-s', url(r, 'fuzzseed/')),
        'curl-get': lambda r: run('curl', '-s', '-o', '/dev/null', url(r, 'fuzzseed/readme.txt')),
        'curl-resume': lambda r: run('curl', '-s', '-C', '100', '-o', os.path.join(scratch, 'part'),
                                     url(r, 'fuzzseed/readme.txt')),
        'curl-upload-quote': lambda r: run('curl', '-s', '-T', up, '-Q', 'MKD fuzzseed/made', '-Q',
                                           'RNFR fuzzseed/old.txt', '-Q', 'RNTO fuzzseed/renamed.txt',
                                           '-Q', '-DELE upload.txt', url(r, 'fuzzseed/')),
        'lftp-session': lambda r: run('lftp', '-c', 'set net:max-retries 1; open -u %s,%s -p %d 127.0.0.1; '
                                      'cd fuzzseed; ls; cls -l; get readme.txt -o %s; put %s -o put.txt; '
                                      'mkdir -p a/b; mv put.txt a/moved.txt; rm a/moved.txt; rmdir a/b; '
                                      'quote SITE CHMOD 644 readme.txt; quote STAT' %
                                      (USER, PASSWORD, r.port, os.path.join(scratch, 'got'), up)),
        'lftp-mirror': lambda r: run('lftp', '-c', 'set net:max-retries 1; open -u %s,%s -p %d 127.0.0.1; '
                                     'mirror fuzzseed %s' % (USER, PASSWORD, r.port, os.path.join(scratch, 'm'))),
        'wget-recursive': lambda r: run('timeout', '30', 'wget', '-q', '-r', '-P', os.path.join(scratch, 'w'),
                                        url(r, 'fuzzseed/')),
        'ftplib-commands': lambda r: run('/usr/bin/python3', '-c', (
            'import ftplib,io\n'
            'f=ftplib.FTP(); f.connect("127.0.0.1",%d); f.login("%s","%s")\n'
            'def tolerant(step):\n'
            '    try: step()\n'
            '    except ftplib.Error: pass\n'
            'for step in (lambda: f.sendcmd("SYST"), lambda: f.sendcmd("FEAT"), lambda: f.sendcmd("OPTS UTF8 ON"),\n'
            '             lambda: f.sendcmd("TYPE A"), lambda: f.cwd("fuzzseed"), f.pwd, f.nlst,\n'
            '             lambda: f.dir(lambda l: None), lambda: f.size("readme.txt"),\n'
            '             lambda: f.sendcmd("MDTM readme.txt"), lambda: f.sendcmd("STAT readme.txt"),\n'
            '             lambda: f.sendcmd("REST 10"), lambda: f.retrbinary("RETR readme.txt", lambda b: None),\n'
            '             lambda: f.storbinary("APPE readme.txt", io.BytesIO(b"more")),\n'
            '             lambda: f.sendcmd("MFMT 20200102030405 readme.txt"), lambda: f.mkd("new folder"),\n'
            '             lambda: f.rename("old.txt", "new folder/old.txt"), lambda: f.delete("new folder/old.txt"),\n'
            '             lambda: f.rmd("new folder"), lambda: f.cwd(".."), lambda: f.sendcmd("CDUP"),\n'
            '             lambda: f.sendcmd("NOOP"), lambda: f.sendcmd("ABOR")):\n'
            '    tolerant(step)\n'
            'f.quit()\n') % (r.port, USER, PASSWORD)),
    }
    for name, client in sessions.items():
        plant_peer_folder()
        relay = Relay(VSFTPD)
        try:
            client(relay)
        except subprocess.CalledProcessError as e:
            print('capture: %s failed: %s' % (name, e.stderr.decode(errors='replace')[-300:]), file=sys.stderr)
        time.sleep(0.3)  # the relay's threads finish copying the last bytes
        relay.close()
        save('ftp_server', name, as_fuzz_login(bytes(relay.client_bytes)))
        save('ftp_reply', 'vsftpd-to-' + name, bytes(relay.server_bytes))
    shutil.rmtree(scratch, ignore_errors=True)


# ---- HTTP clients against a recording server ----------------------------------------------------

def capture_http():
    scratch = tempfile.mkdtemp()
    files = {
        'small.txt': b'hello from a form upload\r\n--almost a boundary\r\n',
        'binary.bin': bytes(range(256)) * 4,
        'caf\u00e9.txt': b'utf-8 name\n',
    }
    for name, data in files.items():
        with open(os.path.join(scratch, name), 'wb') as f:
            f.write(data)
    requests = []
    listener = socket.socket()
    listener.bind(('127.0.0.1', 0))
    listener.listen(8)
    port = listener.getsockname()[1]

    def serve():
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            conn.settimeout(5)
            data = bytearray()
            while b'\r\n\r\n' not in data:
                chunk = conn.recv(65536)
                if not chunk:
                    break
                data += chunk
            head, _, body = bytes(data).partition(b'\r\n\r\n')
            length = re.search(rb'(?i)content-length:\s*(\d+)', head)
            if length:
                if re.search(rb'(?i)expect:\s*100-continue', head):
                    conn.sendall(b'HTTP/1.1 100 Continue\r\n\r\n')
                while len(body) < int(length.group(1)):
                    chunk = conn.recv(65536)
                    if not chunk:
                        break
                    body += chunk
            requests.append((head + b'\r\n\r\n', body))
            conn.sendall(b'HTTP/1.0 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n')
            conn.close()

    threading.Thread(target=serve, daemon=True).start()
    base = 'http://127.0.0.1:%d' % port
    s = lambda name: os.path.join(scratch, name)
    clients = {
        'curl-get': ['curl', '-s', base + '/Folder%20One/file.txt?sort=name'],
        'curl-head-auth': ['curl', '-s', '-I', '-u', 'tw:p\u00e4ss', base + '/'],
        'curl-cookie-agent': ['curl', '-s', '-A', 'Mozilla/5.0 (iPhone; CPU iPhone OS 6_0 like Mac OS X)',
                              '-b', 'simple=1', base + '/sub/?simple'],
        'curl-upload-one': ['curl', '-s', '-0', '-F', 'file=@' + s('small.txt'), base + '/uploads/'],
        'curl-upload-two': ['curl', '-s', '-F', 'a=@' + s('binary.bin'), '-F', 'b=@' + s('caf\u00e9.txt'),
                            '-F', 'note=plain field', base + '/'],
        'wget-get': ['timeout', '20', 'wget', '-q', '-O', '/dev/null', base + '/a%2Fb/c.txt'],
        'python-post': ['/usr/bin/python3', '-c', (
            'import http.client\n'
            'c=http.client.HTTPConnection("127.0.0.1",%d)\n'
            'b=b"--RPbnd1234\\r\\nContent-Disposition: form-data; name=\\"f\\"; filename=\\"C:\\\\\\\\dir\\\\\\\\pc.txt\\"\\r\\n'
            'Content-Type: text/plain\\r\\n\\r\\n" + b"x"*300 + b"\\r\\n--RPbnd1234--\\r\\n"\n'
            'c.request("POST","/rp/",b,{"Content-Type":"multipart/form-data; boundary=RPbnd1234"})\n'
            'c.getresponse().read()\n') % port],
    }
    for name, command in clients.items():
        before = len(requests)
        try:
            run(*command)
        except subprocess.CalledProcessError as e:
            print('capture: %s failed: %s' % (name, e.stderr.decode(errors='replace')[-300:]), file=sys.stderr)
        for _ in range(100):
            if len(requests) > before:
                break
            time.sleep(0.05)
        for i, (head, body) in enumerate(requests[before:]):
            save('http_request', name, head + body, SPLIT_TRAILER)
            if b'multipart/form-data' in head:
                save('http_multipart', name, body, SPLIT_TRAILER)
    listener.close()
    shutil.rmtree(scratch, ignore_errors=True)


# ---- files written by the outside tools ---------------------------------------------------------

def listing_lines_without_peer():
    # No peer lists in these styles: the DOS and Netware lines are those of the listing parser's
    # tests; the VMS lines follow the VMS directory listing layout.
    seeds = {
        'dos': ['01-02-14  10:30AM  <DIR>  Old Stuff', '12-31-99  01:05PM  2048 a.txt',
                '07-04-2021  12:15AM   17 midnight  twelve.log', '03-09-70  12:00PM   1 seventy'],
        'netware': ['total 0',
                    'd [RWCEAFMS] Admin                            512 Jan 03 11:58 Public Docs',
                    '- [R----F--] jdoe                           1048 Feb 14  2019 report.doc'],
        'vms': ['Directory DISK$USER:[JDOE]', '',
                'LOGIN.COM;2               1/3       12-MAR-2019 09:41:07  [STAFF,JDOE]  (RWED,RWED,RE,)',
                'PUBLIC.DIR;1              1/3        2-JAN-2020 17:02:55  [STAFF,JDOE]  (RWE,RWE,RE,RE)',
                '', 'Total of 2 files, 2/6 blocks.'],
    }
    for kind, lines in seeds.items():
        save('ftp_listing', 'lines-' + kind, ('\r\n'.join(lines) + '\r\n').encode())


def capture_archives():
    scratch = tempfile.mkdtemp()
    tree = os.path.join(scratch, 'tree')
    os.makedirs(os.path.join(tree, 'folder', 'deeper'))
    with open(os.path.join(tree, 'text.txt'), 'wb') as f:
        f.write(b'text that compresses well\n' * 40)
    with open(os.path.join(tree, 'folder', 'bytes.bin'), 'wb') as f:
        f.write(bytes(range(256)))
    with open(os.path.join(tree, 'folder', 'deeper', 'empty'), 'wb'):
        pass
    os.symlink('../text.txt', os.path.join(tree, 'folder', 'link-inside'))
    os.symlink('../../../outside', os.path.join(tree, 'link-outside'))
    os.link(os.path.join(tree, 'text.txt'), os.path.join(tree, 'hardlink.txt'))

    def zip_with(name, *args):
        out = os.path.join(scratch, name)
        run('zip', '-q', '-r', *args, out, '.', cwd=tree)
        save('zip_extract', name, open(out, 'rb').read())
    zip_with('plain.zip')
    zip_with('stored.zip', '-0')
    zip_with('links.zip', '--symlinks')
    zip_with('encrypted.zip', '-P', 'pw')
    hostile = os.path.join(scratch, 'hostile.zip')
    with zipfile.ZipFile(hostile, 'w', zipfile.ZIP_DEFLATED) as z:
        for name in ('../climb.txt', '/absolute.txt', 'C:\\windows\\drive.txt', 'a/../../b.txt', 'ok/./fine.txt',
                     'back\\slash\\name.txt', 'folder/'):
            z.writestr(name, b'hostile name ' + name.encode())
    save('zip_extract', 'hostile.zip', open(hostile, 'rb').read())

    def tar_with(name, flag):
        out = os.path.join(scratch, name)
        run('tar', '-c' + flag + 'f', out, '.', cwd=tree)
        save('tar_extract', name, open(out, 'rb').read())
    tar_with('plain.tar', '')
    tar_with('gzip.tar.gz', 'z')
    tar_with('bzip2.tar.bz2', 'j')
    tar_with('compress.tar.Z', 'Z')
    hostile = os.path.join(scratch, 'hostile.tar')
    with tarfile.open(hostile, 'w', format=tarfile.GNU_FORMAT) as t:
        def member(name, kind=tarfile.REGTYPE, link='', data=b'hostile\n'):
            info = tarfile.TarInfo(name)
            info.type, info.linkname, info.mode = kind, link, 0o644
            info.size = len(data) if kind == tarfile.REGTYPE else 0
            t.addfile(info, __import__('io').BytesIO(data) if kind == tarfile.REGTYPE else None)
        member('../climb.txt')
        member('/absolute.txt')
        member('here', tarfile.SYMTYPE, '.')
        member('up', tarfile.SYMTYPE, 'here/..')
        member('up/through-link.txt')
        member('abs-link', tarfile.SYMTYPE, '/etc')
        member('hard', tarfile.LNKTYPE, '../../outside')
        member('dev', tarfile.CHRTYPE)
        member('fine/inside.txt')
    save('tar_extract', 'hostile.tar', open(hostile, 'rb').read())
    shutil.rmtree(scratch, ignore_errors=True)


def capture_keys():
    scratch = tempfile.mkdtemp()
    for kind, bits in (('rsa', '1024'), ('ed25519', None), ('ecdsa', '256'), ('dsa', '1024')):
        for version, params in (('2', 'version=2'), ('3', 'version=3,kdf=argon2id,memory=8192,passes=1,parallelism=1')):
            for pw in ('', 'pw'):
                out = os.path.join(scratch, 'k.ppk')
                pwfile = os.path.join(scratch, 'pw')
                with open(pwfile, 'w') as f:
                    f.write(pw + '\n')
                args = ['puttygen', '-t', kind, '-q', '-o', out, '-O', 'private', '--ppk-param', params,
                        '-C', 'seed key', '--new-passphrase', pwfile]
                if bits:
                    args[3:3] = ['-b', bits]
                run(*args)
                text = open(out, 'rb').read()
                name = '%s-v%s%s.ppk' % (kind, version, '-pw' if pw else '')
                save('ppk_key', name, text)
                if not pw:
                    save('ppk_key', name + '.fields', key_fields(text, version))
    shutil.rmtree(scratch, ignore_errors=True)


def key_fields(text, version):
    """The fields of an unencrypted key in the layout the ppk_key target writes back as a file."""
    lines = text.decode().splitlines()
    fields, bodies, i = {}, {}, 0
    while i < len(lines):
        key, _, value = lines[i].partition(': ')
        fields[key] = value
        i += 1
        if key in ('Public-Lines', 'Private-Lines'):
            bodies[key] = base64.b64decode(''.join(lines[i:i + int(value)]))
            i += int(value)
    algorithm = fields['PuTTY-User-Key-File-' + version].encode()
    out = b'\x01' + bytes([1 if version == '3' else 0])
    for part in (algorithm, fields['Comment'].encode(), bodies['Public-Lines'], bodies['Private-Lines']):
        out += struct.pack('>H', len(part)) + part
    return out


def capture_plists():
    settings = {'ServerAddress': 'ftp.example.com', 'UsePASV': '1', 'iPhoneName': 'Caf\u00e9 phone',
                'WebServerLogs': '0', 'Empty': ''}
    save('settings_plist', 'settings.xml', plistlib.dumps(settings, fmt=plistlib.FMT_XML))
    save('settings_plist', 'settings.binary', plistlib.dumps(settings, fmt=plistlib.FMT_BINARY))
    mixed = {'count': 42, 'negative': -7, 'big': 2 ** 40, 'ratio': 0.25, 'on': True, 'off': False,
             'text': 'tab\tand <xml> & "quotes"', 'nested': {'inner': 'skipped'}, 'list': [1, 'two'],
             'data': b'\x00\x01', 'when': __import__('datetime').datetime(2020, 1, 2, 3, 4, 5)}
    save('settings_plist', 'mixed.xml', plistlib.dumps(mixed, fmt=plistlib.FMT_XML))
    save('settings_plist', 'mixed.binary', plistlib.dumps(mixed, fmt=plistlib.FMT_BINARY))


def capture_texts():
    """Files as iconv, unix2dos and Python's codecs write them, for the editor's detection."""
    texts = [
        ('utf8.html', '<meta charset="utf-8">\n<p>Gr\u00fc\u00dfe \u65e5\u672c \U0001f600</p>\n', 'UTF-8'),
        ('cp1251.html', "<meta charset = 'windows-1251'>\n<p>\u041f\u0440\u0438\u0432\u0435\u0442</p>\n", 'CP1251'),
        ('cp932.txt', '\u3072\u3089\u304c\u306a\u306e\u3076\u3093\u3057\u3087\u3046 C:\\dir\n', 'CP932'),
        ('eucjp.xml', '<?xml version="1.0" encoding="EUC-JP"?>\n\u751f\u6d3b\u3002\n', 'EUC-JP'),
        ('iso2022jp.xml', '<?xml encoding="ISO-2022-JP"?>\n\u3053\u3093\u306b\u3061\u306f\n', 'ISO-2022-JP'),
        ('utf16.txt', 'h\u00e9llo \U0001f600\n', 'UTF-16'),
        ('gb18030.txt', '\u7b80\u4f53\u4e2d\u6587 \u20ac\n', 'GB18030'),
        ('latin1.txt', 'caf\u00e9 d\u00e9j\u00e0\n', 'ISO-8859-1'),
    ]
    for name, text, charset in texts:
        save('text_encoding', name, run('iconv', '-f', 'UTF-8', '-t', charset, input=text.encode()))
    save('text_encoding', 'crlf.txt', run('unix2dos', input=b'one\ntwo\n\tthree\n'))
    save('text_encoding', 'python-utf16.txt', 'line \u00e9\r\n'.encode('utf-16'))
    save('text_encoding', 'script.js', b's = "\\u00e9";\n \tindent &nbsp!;\n')


def capture_pictures():
    """Small pictures as ImageMagick writes them, in the layouts the decoders branch on."""
    scratch = tempfile.mkdtemp()
    convert = '/usr/bin/convert'  # the real one, not a wrapper on the PATH
    quadrants = ['-size', '4x4', '(', 'xc:red', 'xc:lime', '+append', ')',
                 '(', 'xc:blue', 'xc:#ffffff80', '+append', ')', '-append']
    pictures = [
        ('two-frames.gif', ['-size', '6x4', 'xc:red', 'xc:blue', '-loop', '0']),
        ('transparent.gif', ['-size', '6x4', 'xc:none', '-fill', 'lime', '-draw', 'rectangle 0,0 2,3']),
        ('offset.gif', ['-size', '2x2', 'xc:red', '-repage', '6x4+3+1']),
        ('interlaced.gif', ['-size', '4x12', 'gradient:white-black', '-colors', '8', '-interlace', 'GIF']),
        ('local-palettes.gif', ['-size', '4x4', 'xc:red', 'xc:#123456', '+map']),
        ('plain.gif87', ['-size', '3x3', 'xc:#123456', 'GIF87:']),
        ('rgba.tif', quadrants),
        ('rgb16.tif', quadrants + ['-alpha', 'off', '-depth', '16']),
        ('grey-alpha.tif', quadrants + ['-colorspace', 'Gray']),
        ('palette.tif', quadrants + ['-alpha', 'off', '-type', 'Palette']),
        ('lzw.tif', quadrants + ['-compress', 'LZW']),
        ('zip-big-endian.tif', quadrants + ['-compress', 'Zip', '-define', 'tiff:endian=msb']),
        ('tiled.tif', quadrants + ['-define', 'tiff:tile-geometry=16x16']),
        ('jpeg.tif', quadrants + ['-alpha', 'off', '-compress', 'JPEG']),
        ('cmyk.tif', quadrants + ['-alpha', 'off', '-colorspace', 'CMYK']),
        ('fax.tif', quadrants + ['-alpha', 'off', '-threshold', '50%', '-type', 'Bilevel', '-compress', 'Group4']),
        ('two-pages.tif', ['-size', '4x4', 'xc:red', 'xc:blue']),
        ('rgba.png', quadrants + ['PNG32:']),
        ('palette.png', quadrants + ['-type', 'PaletteAlpha']),
        ('baseline.jpg', quadrants + ['-alpha', 'off']),
        ('progressive.jpg', quadrants + ['-alpha', 'off', '-interlace', 'JPEG']),
    ]
    for name, args in pictures:
        out = os.path.join(scratch, name)
        # GIF87: names the format in front of the file; the others go by the extension.
        if args[-1].endswith(':'):
            args, out = args[:-1], args[-1] + out
        run(convert, *args, out)
        save('image_codec', name, open(out.split(':')[-1], 'rb').read())
    shutil.rmtree(scratch)


if __name__ == '__main__':
    capture_ftp()
    capture_ftp_clients()
    capture_http()
    listing_lines_without_peer()
    capture_archives()
    capture_keys()
    capture_plists()
    capture_texts()
    capture_pictures()
    shutil.rmtree(os.path.join(HOME, 'fuzzseed'), ignore_errors=True)
    print('capture: seeds written to', CORPUS)
