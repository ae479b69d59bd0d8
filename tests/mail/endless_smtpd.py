#!/usr/bin/python3
"""An SMTP server whose multi-line reply never ends, for Velkor's tests.

Binds 127.0.0.1 on a free port, prints that port on stdout and serves until
killed. --endless greeting|ehlo chooses where the endless reply starts (one
line every --pace seconds, 0: as fast as possible); the file --started is
created when it does.
"""
import argparse
import socket
import sys
import threading
import time


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--endless", choices=("greeting", "ehlo"), default="ehlo")
    p.add_argument("--pace", type=float, default=0.0)
    p.add_argument("--started", default="")
    return p.parse_args()


ARGS = parse_args()


def endless(conn, code):
    if ARGS.started:
        open(ARGS.started, "w").close()
    line = ("%s-%s\r\n" % (code, "x" * 100)).encode()
    while True:
        conn.sendall(line)
        if ARGS.pace > 0:
            time.sleep(ARGS.pace)


def serve(conn):
    try:
        if ARGS.endless == "greeting":
            endless(conn, "220")
        conn.sendall(b"220 Endless test server\r\n")
        f = conn.makefile("rb")
        while True:
            raw = f.readline()
            if not raw:
                return
            cmd = raw.decode("latin-1").strip().upper()
            if cmd.startswith(("EHLO", "HELO")):
                endless(conn, "250")
            elif cmd.startswith("QUIT"):
                conn.sendall(b"221 Bye\r\n")
                return
            else:
                conn.sendall(b"250 OK\r\n")
    except OSError:
        pass
    finally:
        conn.close()


def main():
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    print(server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
