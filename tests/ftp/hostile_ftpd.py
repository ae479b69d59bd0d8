#!/usr/bin/python3
"""A small FTP server that misbehaves on purpose, for Velkor's tests.

Binds 127.0.0.1 on a free port, prints that port on stdout and serves until
killed. Its folders exist only in memory:

  /backup            the folder the tests clean up, verify or restore
    old.txt          a file (deleted by a cleanup of all files)
    empty/           an empty folder (removed by a cleanup)
    ..  ../outside  a/b  x\\y   folders whose names lead elsewhere
    loop/            lists a folder "loop" at every depth, without end
  /outside           a folder beside it that nothing may touch
    victim/  victim.txt

CWD resolves names as a careless server does ("../outside" leads out of
/backup). Every DELE, RMD, RNFR and RNTO is appended to --record as
"DELE <path>", "RMD <path>" and so on with the path it resolved to, before
it is carried out. --tree names a file that holds all folders as JSON
({path: {name: [kind, content]}}), written at the start and after every
change.

--endless greeting|feat|pwd sends a multi-line reply that never ends at
that point (one line every --pace seconds, 0: as fast as possible);
--listing-bytes N makes the listing of /backup/big N bytes long. When the
endless reply starts, the file --started is created. --no-loop leaves
/backup/loop out.

--list-fault refuse|drop|huge spoils every listing of /backup: refused
with 550, the data connection reset before any data (then 426), or
--listing-bytes long. --control-bytes answers a CWD into /backup/empty
with a refusal whose text holds ESC, BEL and a bare CR. --slow-from N
creates --started and waits --pace seconds before every reply of a
session standing N or more levels deep in /backup/loop.
"""
import argparse
import json
import os
import posixpath
import socket
import struct
import sys
import threading
import time

MODIFY = "20200101120000"


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--record", default="")
    p.add_argument("--started", default="")
    p.add_argument("--endless", choices=("none", "greeting", "feat", "pwd"), default="none")
    p.add_argument("--pace", type=float, default=0.0)
    p.add_argument("--listing-bytes", type=int, default=0)
    p.add_argument("--no-loop", action="store_true", help="no folder /backup/loop")
    p.add_argument("--tree", default="")
    p.add_argument("--list-fault", choices=("none", "refuse", "drop", "huge"), default="none")
    p.add_argument("--control-bytes", action="store_true")
    p.add_argument("--slow-from", type=int, default=0)
    return p.parse_args()


ARGS = parse_args()
LOCK = threading.Lock()

# path -> {name: ("dir"|"file", content)}
FOLDERS = {
    "/": {"backup": ("dir", b""), "outside": ("dir", b"")},
    "/backup": {
        "old.txt": ("file", b"old\n"),
        "empty": ("dir", b""),
        "..": ("dir", b""),
        "../outside": ("dir", b""),
        "a/b": ("dir", b""),
        "x\\y": ("dir", b""),
        "loop": ("dir", b""),
        "big": ("dir", b""),
    },
    "/backup/empty": {},
    "/backup/big": {},
    "/outside": {"victim": ("dir", b""), "victim.txt": ("file", b"keep\n")},
    "/outside/victim": {},
}
if ARGS.no_loop:
    del FOLDERS["/backup"]["loop"]


def listing(path):
    """The entries of a folder, or None when there is none."""
    if not ARGS.no_loop and posixpath.basename(path) == "loop" and path.startswith("/backup/loop"):
        return {"loop": ("dir", b"")}
    return FOLDERS.get(path)


def resolve(cwd, name):
    return posixpath.normpath(posixpath.join(cwd, name)) if name else cwd


def record(line):
    if ARGS.record:
        with LOCK, open(ARGS.record, "a") as f:
            f.write(line + "\n")


def write_tree():
    if ARGS.tree:
        with LOCK:
            tree = {path: {name: [kind, content.decode("latin-1")] for name, (kind, content) in entries.items()}
                    for path, entries in FOLDERS.items()}
            with open(ARGS.tree + ".new", "w") as f:
                json.dump(tree, f, sort_keys=True)
            os.replace(ARGS.tree + ".new", ARGS.tree)


class Session(threading.Thread):
    def __init__(self, conn):
        super().__init__(daemon=True)
        self.conn = conn
        self.file = conn.makefile("rb")
        self.cwd = "/"
        self.pasv = None
        self.rename_from = None

    def send(self, text):
        if ARGS.slow_from > 0 and self.cwd.startswith("/backup/loop") \
                and self.cwd.count("/loop") >= ARGS.slow_from:
            if ARGS.started:
                open(ARGS.started, "w").close()
            time.sleep(ARGS.pace)
        self.conn.sendall(text.encode("utf-8", "surrogateescape") + b"\r\n")

    def endless(self, code):
        if ARGS.started:
            open(ARGS.started, "w").close()
        self.send("%s-A reply that does not end" % code)
        filler = "x" * 100
        while True:
            self.send("%s-%s" % (code, filler))
            if ARGS.pace > 0:
                time.sleep(ARGS.pace)

    def data_connection(self):
        if self.pasv is None:
            return None
        listener, self.pasv = self.pasv, None
        listener.settimeout(10)
        try:
            conn, _ = listener.accept()
        finally:
            listener.close()
        return conn

    def run(self):
        try:
            self.serve()
        except (OSError, ConnectionError):
            pass
        finally:
            try:
                self.conn.close()
            except OSError:
                pass

    def serve(self):
        if ARGS.endless == "greeting":
            self.endless("220")
        self.send("220 Hostile test server")
        while True:
            raw = self.file.readline()
            if not raw:
                return
            line = raw.decode("utf-8", "surrogateescape").rstrip("\r\n")
            cmd, _, arg = line.partition(" ")
            cmd = cmd.upper()
            handler = getattr(self, "cmd_" + cmd, None)
            if handler is None:
                self.send("502 Not implemented")
            elif handler(arg) is False:
                return

    def cmd_USER(self, arg):
        self.send("331 Password please")

    def cmd_PASS(self, arg):
        self.send("230 Logged in")

    def cmd_FEAT(self, arg):
        if ARGS.endless == "feat":
            self.endless("211")
        self.send("211-Features:")
        self.send(" MLST type*;size*;modify*;")
        self.send(" UTF8")
        self.send(" EPSV")
        self.send("211 End")

    def cmd_OPTS(self, arg):
        self.send("200 OK")

    cmd_TYPE = cmd_OPTS
    cmd_NOOP = cmd_OPTS

    def cmd_SYST(self, arg):
        self.send("215 UNIX Type: L8")

    def cmd_PWD(self, arg):
        if ARGS.endless == "pwd":
            self.endless("257")
        self.send('257 "%s" is the current directory' % self.cwd.replace('"', '""'))

    def cmd_CWD(self, arg):
        target = resolve(self.cwd, arg)
        if ARGS.control_bytes and target == "/backup/empty":
            self.send("550 No\x1b[2J access\x07 here\rNOW")
        elif listing(target) is None:
            self.send("550 No such directory")
        else:
            self.cwd = target
            self.send("250 OK")

    def cmd_CDUP(self, arg):
        self.cmd_CWD("..")

    def open_pasv(self):
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        self.pasv = listener
        return listener.getsockname()[1]

    def cmd_PASV(self, arg):
        port = self.open_pasv()
        self.send("227 Entering Passive Mode (127,0,0,1,%d,%d)" % (port >> 8, port & 0xFF))

    def cmd_EPSV(self, arg):
        self.send("229 Entering Extended Passive Mode (|||%d|)" % self.open_pasv())

    def entries(self):
        if self.cwd == "/backup/big" and ARGS.listing_bytes > 0:
            return None
        if self.cwd == "/backup" and ARGS.list_fault == "huge":
            return None
        return listing(self.cwd) or {}

    def cmd_MLSD(self, arg):
        if self.cwd == "/backup" and ARGS.list_fault == "refuse":
            self.send("550 Permission denied")
            return
        conn = self.data_connection()
        if conn is None:
            self.send("425 Use PASV first")
            return
        if self.cwd == "/backup" and ARGS.list_fault == "drop":
            self.send("150 Listing")
            # A reset, not an orderly end: no listing arrives.
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            conn.close()
            self.send("426 Connection reset")
            return
        self.send("150 Listing")
        try:
            self.send_listing(conn)
        except OSError:
            # The client broke the data connection off.
            self.send("426 Listing aborted")
            return
        finally:
            conn.close()
        self.send("226 Done")

    def send_listing(self, conn):
        entries = self.entries()
        if entries is None:
            line = b"type=file;size=1;modify=" + MODIFY.encode() + b"; f%0120d\r\n"
            sent = 0
            n = 0
            while sent < ARGS.listing_bytes:
                chunk = b"".join(line % (n + i) for i in range(1000))
                conn.sendall(chunk)
                sent += len(chunk)
                n += 1000
        else:
            out = []
            for name, (kind, content) in entries.items():
                out.append("type=%s;size=%d;modify=%s; %s\r\n" % (kind, len(content), MODIFY, name))
            conn.sendall("".join(out).encode("utf-8", "surrogateescape"))

    def cmd_LIST(self, arg):
        self.cmd_MLSD(arg)

    def cmd_RETR(self, arg):
        path = resolve(self.cwd, arg)
        entry = (listing(posixpath.dirname(path)) or {}).get(posixpath.basename(path))
        conn = self.data_connection()
        if entry is None or entry[0] != "file" or conn is None:
            if conn:
                conn.close()
            self.send("550 No such file")
            return
        self.send("150 Sending")
        conn.sendall(entry[1])
        conn.close()
        self.send("226 Done")

    def cmd_SIZE(self, arg):
        self.send("550 No size")

    def cmd_MDTM(self, arg):
        self.send("213 " + MODIFY)

    def cmd_DELE(self, arg):
        path = resolve(self.cwd, arg)
        record("DELE " + path)
        folder = FOLDERS.get(posixpath.dirname(path), {})
        if folder.get(posixpath.basename(path), ("", b""))[0] != "file":
            self.send("550 No such file")
            return
        del folder[posixpath.basename(path)]
        write_tree()
        self.send("250 Deleted")

    def cmd_RMD(self, arg):
        path = resolve(self.cwd, arg)
        record("RMD " + path)
        if FOLDERS.get(path) or path not in FOLDERS:
            self.send("550 Not empty or not there")
            return
        del FOLDERS[path]
        FOLDERS.get(posixpath.dirname(path), {}).pop(posixpath.basename(path), None)
        write_tree()
        self.send("250 Removed")

    def cmd_RNFR(self, arg):
        path = resolve(self.cwd, arg)
        record("RNFR " + path)
        if posixpath.basename(path) not in FOLDERS.get(posixpath.dirname(path), {}):
            self.send("550 Not there")
            return
        self.rename_from = path
        self.send("350 Ready for RNTO")

    def cmd_RNTO(self, arg):
        source, self.rename_from = self.rename_from, None
        target = resolve(self.cwd, arg)
        record("RNTO " + target)
        if source is None:
            self.send("503 RNFR first")
            return
        parent = FOLDERS.get(posixpath.dirname(target))
        if parent is None or posixpath.basename(target) in parent:
            self.send("550 Cannot rename there")
            return
        parent[posixpath.basename(target)] = FOLDERS[posixpath.dirname(source)].pop(posixpath.basename(source))
        # A folder takes everything below it along.
        for path in [p for p in FOLDERS if p == source or p.startswith(source + "/")]:
            FOLDERS[target + path[len(source):]] = FOLDERS.pop(path)
        write_tree()
        self.send("250 Renamed")

    def cmd_MKD(self, arg):
        self.send("550 Not allowed")

    def cmd_QUIT(self, arg):
        self.send("221 Bye")
        return False


def main():
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    write_tree()
    print(server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        Session(conn).start()


if __name__ == "__main__":
    sys.exit(main())
