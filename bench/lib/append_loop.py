#!/usr/bin/env python3
"""The plain restore a person could script: one IMAP connection over TLS, the
folder created, then one APPEND per Maildir file in name order, each waiting
for the server's continuation and its answer before the next (imaplib's
synchronising literals), with the \\Seen flag and the file's time as the
internal date. restore_bench.sh times it as a whole process beside Tolm.

The socket sends at once (TCP_NODELAY) and acknowledges at once
(TCP_QUICKACK before every read), as Tolm's does: with the kernel's delayed
acknowledgements every APPEND would wait 40 ms or more for Courier's answer,
and the loop would show that delay rather than the server's own pace.

usage: append_loop.py HOST PORT USER PASSWORD CA_FILE MAILDIR_CUR FOLDER
"""
import imaplib
import os
import socket
import ssl
import sys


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
    context = ssl.create_default_context(cafile=ca)
    imap = Connection(host, int(port), ssl_context=context)
    imap.login(user, password)
    kind, answer = imap.create(folder)
    if kind != "OK":
        sys.exit(f"append_loop: CREATE {folder}: {answer}")
    names = sorted(os.listdir(maildir))
    for name in names:
        path = os.path.join(maildir, name)
        with open(path, "rb") as f:
            raw = f.read()
        date = imaplib.Time2Internaldate(os.stat(path).st_mtime)
        kind, answer = imap.append(folder, r"(\Seen)", date, raw)
        if kind != "OK":
            sys.exit(f"append_loop: APPEND {name}: {answer}")
    imap.logout()
    print(f"append loop: {len(names)} messages appended", file=sys.stderr)


main()
