#!/usr/bin/env python3
"""The plain restore a person could script: one IMAP connection over TLS, the
folder created, then one APPEND per Maildir file in name order, each waiting
for the server's continuation and its answer before the next (imaplib's
synchronising literals), with the \\Seen flag and the file's time as the
internal date. restore_bench.sh times it as a whole process beside Tolm.

With CONNECTIONS above 1 that many connections sign in, and each takes the
next file not yet taken until none is left (the folder created first, on the
first one): what the server gives a plain script with that many connections.

The socket sends at once (TCP_NODELAY) and acknowledges at once
(TCP_QUICKACK before every read), as Tolm's does: with the kernel's delayed
acknowledgements every APPEND would wait 40 ms or more for Courier's answer,
and the loop would show that delay rather than the server's own pace.

usage: append_loop.py HOST PORT USER PASSWORD CA_FILE MAILDIR_CUR FOLDER [CONNECTIONS]
"""
import imaplib
import os
import socket
import ssl
import sys
import threading


class Connection(imaplib.IMAP4_SSL):
    def _create_socket(self, timeout):
        sock = super()._create_socket(timeout)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return sock

    def readline(self):
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)
        return super().readline()


def main():
    host, port, user, password, ca, maildir, folder = sys.argv[1:8]
    connections = int(sys.argv[8]) if len(sys.argv) > 8 else 1
    context = ssl.create_default_context(cafile=ca)
    sessions = [Connection(host, int(port), ssl_context=context) for _ in range(connections)]
    for imap in sessions:
        imap.login(user, password)
    kind, answer = sessions[0].create(folder)
    if kind != "OK":
        sys.exit(f"append_loop: CREATE {folder}: {answer}")
    names = sorted(os.listdir(maildir))
    taken = iter(names)
    lock = threading.Lock()
    failures = []

    def append_all(imap):
        while True:
            with lock:
                name = next(taken, None)
            if name is None or failures:
                return
            path = os.path.join(maildir, name)
            with open(path, "rb") as f:
                raw = f.read()
            date = imaplib.Time2Internaldate(os.stat(path).st_mtime)
            kind, answer = imap.append(folder, r"(\Seen)", date, raw)
            if kind != "OK":
                failures.append(f"APPEND {name}: {answer}")
                return

    workers = [threading.Thread(target=append_all, args=(imap,)) for imap in sessions]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    if failures:
        sys.exit(f"append_loop: {failures[0]}")
    for imap in sessions:
        imap.logout()
    print(f"append loop: {len(names)} messages appended over {connections} connection(s)", file=sys.stderr)


main()
