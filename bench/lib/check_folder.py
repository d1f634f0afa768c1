#!/usr/bin/env python3
"""Checks that a server folder holds every message of a Maildir exactly once:
as many messages as files, and each file's Message-ID once (none missing,
none twice, none foreign). Reads the folder over its own TLS connection
(read-only), so it works the same on every server. Exits 1 with what is
wrong, else prints "FOLDER: N messages, each once".

usage: check_folder.py HOST PORT USER PASSWORD CA_FILE MAILDIR_CUR FOLDER
"""
import collections
import email.parser
import imaplib
import os
import ssl
import sys


def message_id(raw):
    headers = email.parser.BytesHeaderParser().parsebytes(raw)
    value = headers.get("Message-ID")
    return value.strip() if value else None


def main():
    host, port, user, password, ca, maildir, folder = sys.argv[1:8]
    wanted = collections.Counter()
    for name in os.listdir(maildir):
        with open(os.path.join(maildir, name), "rb") as f:
            wanted[message_id(f.read())] += 1
    imap = imaplib.IMAP4_SSL(host, int(port), ssl_context=ssl.create_default_context(cafile=ca))
    imap.login(user, password)
    kind, answer = imap.select(folder, readonly=True)
    if kind != "OK":
        sys.exit(f"check_folder: {folder}: {answer}")
    held = collections.Counter()
    count = int(answer[0])
    if count:
        kind, data = imap.fetch("1:*", "(BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)])")
        if kind != "OK":
            sys.exit(f"check_folder: FETCH: {data}")
        for item in data:
            if isinstance(item, tuple):
                held[message_id(item[1])] += 1
    imap.logout()
    problems = []
    if count != sum(wanted.values()):
        problems.append(f"{count} messages, {sum(wanted.values())} expected")
    twice = [m for m, n in held.items() if n > wanted.get(m, 0) and m in wanted]
    missing = [m for m, n in wanted.items() if held.get(m, 0) < n]
    foreign = [m for m in held if m not in wanted]
    if twice:
        problems.append(f"{len(twice)} Message-IDs more than once (first {twice[0]})")
    if missing:
        problems.append(f"{len(missing)} Message-IDs missing (first {missing[0]})")
    if foreign:
        problems.append(f"{len(foreign)} Message-IDs not restored (first {foreign[0]})")
    if problems:
        sys.exit(f"check_folder: {folder}: " + "; ".join(problems))
    print(f"{folder}: {count} messages, each once")


main()
