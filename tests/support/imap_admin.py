#!/usr/bin/env python3
"""Changes a test user's mailbox on a real IMAP server of the test peers the
way another mail program would: over IMAP, on a session of its own, with
Python's own IMAP client (never the code under test). Every server of
tests/peers speaks it, so a test changes Dovecot and Courier alike.

Usage: imap_admin.py HOST PORT CA USER PASSWORD COMMAND ARGS...
  create FOLDER
  delete FOLDER
  append FOLDER FILE [FLAG...]        the file's bytes, as they are
  flags add|remove FOLDER UIDS FLAG   UIDS is an IMAP UID set ("2", "1:55")
  expunge FOLDER UIDS                 \\Deleted set on UIDS, then UID EXPUNGE
  select FOLDER                       opens the folder read-write, as the
                                      user's mail program does
  search FOLDER CRITERION...          prints the UIDs found, one a line
  list                                prints the names of the folders, one a line

Exits 0 when the server said OK to every command; otherwise prints the
server's answer to standard error and exits 1.
"""
import imaplib
import ssl
import sys


def quoted(name):
    return '"' + name.replace('\\', '\\\\').replace('"', '\\"') + '"'


def checked(what, answer):
    status, data = answer
    if status != 'OK':
        sys.stderr.write('imap_admin: %s: %s %r\n' % (what, status, data))
        sys.exit(1)
    return data


def main(argv):
    if len(argv) < 7:
        sys.stderr.write(__doc__)
        return 2
    host, port, ca, user, password, command = argv[1:7]
    args = argv[7:]
    context = ssl.create_default_context(cafile=ca)
    session = imaplib.IMAP4_SSL(host, int(port), ssl_context=context)
    checked('login', session.login(user, password))
    if command == 'create':
        checked('create', session.create(quoted(args[0])))
    elif command == 'delete':
        checked('delete', session.delete(quoted(args[0])))
    elif command == 'append':
        with open(args[1], 'rb') as file:
            message = file.read()
        flags = '(' + ' '.join(args[2:]) + ')' if len(args) > 2 else None
        checked('append', session.append(quoted(args[0]), flags, None, message))
    elif command == 'flags':
        change = {'add': '+FLAGS.SILENT', 'remove': '-FLAGS.SILENT'}[args[0]]
        checked('select', session.select(quoted(args[1])))
        checked('store', session.uid('STORE', args[2], change, '(' + args[3] + ')'))
        checked('close', session.close())
    elif command == 'expunge':
        checked('select', session.select(quoted(args[0])))
        checked('store', session.uid('STORE', args[1], '+FLAGS.SILENT', '(\\Deleted)'))
        checked('expunge', session.uid('EXPUNGE', args[1]))
        checked('close', session.close())
    elif command == 'select':
        checked('select', session.select(quoted(args[0])))
    elif command == 'search':
        checked('examine', session.select(quoted(args[0]), readonly=True))
        found = checked('search', session.uid('SEARCH', *args[1:]))
        for uid in b' '.join(part for part in found if part).split():
            print(uid.decode())
    elif command == 'list':
        for line in checked('list', session.list()):
            # (attributes) "delimiter" name, the name quoted or not
            name = line.decode().split(') ', 1)[1].split(' ', 1)[1]
            if name.startswith('"'):
                name = name[1:-1].replace('\\"', '"').replace('\\\\', '\\')
            print(name)
    else:
        sys.stderr.write('imap_admin: unknown command %s\n' % command)
        return 2
    session.logout()
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
