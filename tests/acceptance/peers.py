"""The real peers as the scenario reads them, apart from the program: a new
Dovecot user with known messages, and every message of a mailbox fetched
over IMAP the way any client sees it."""

import fcntl
import imaplib
import os
import re
import secrets
import ssl
import subprocess
import time


def imap_available():
    return all(os.environ.get(name) for name in ("TOLM_TEST_IMAP_HOST", "TOLM_TEST_IMAP_PORT", "TOLM_TEST_IMAP_CONF",
                                                 "TOLM_TEST_IMAP_CA", "TOLM_TEST_IMAP_MAIL_ROOT"))


def _doveadm(*arguments, data=None):
    return subprocess.run(["doveadm", "-c", os.environ["TOLM_TEST_IMAP_CONF"], *arguments], input=data,
                          capture_output=True, timeout=60)


def new_user(messages):
    """Adds a Dovecot user and saves `messages` (bytes, one message each)
    into its INBOX; returns (user, password)."""
    conf = os.environ["TOLM_TEST_IMAP_CONF"]
    mail_root = os.environ["TOLM_TEST_IMAP_MAIL_ROOT"]
    user = "accept%s" % secrets.token_hex(4)
    password = "pw" + secrets.token_hex(12)
    line = "%s:{PLAIN}%s:65534:65534::%s/%s::\n" % (user, password, mail_root, user)
    with open(os.path.join(os.path.dirname(conf), "passwd"), "a") as passwd:
        fcntl.flock(passwd, fcntl.LOCK_EX)
        passwd.write(line)
        passwd.flush()
        fcntl.flock(passwd, fcntl.LOCK_UN)
    # Dovecot sees a new line of its password file only at a later lookup.
    for lookup in (["user", user], ["auth", "lookup", user]):
        deadline = time.monotonic() + 10
        while _doveadm(*lookup).returncode != 0:
            if time.monotonic() > deadline:
                raise RuntimeError("Dovecot does not know the new user %s" % user)
            time.sleep(0.25)
    for message in messages:
        saved = _doveadm("save", "-u", user, "-m", "INBOX", data=message)
        if saved.returncode != 0:
            raise RuntimeError("doveadm save: %s" % saved.stderr.decode(errors="replace"))
    return user, password


def fetch_all(user, password):
    """{mailbox: [raw message bytes]} of every selectable mailbox, over IMAP."""
    context = ssl.create_default_context(cafile=os.environ["TOLM_TEST_IMAP_CA"])
    context.check_hostname = False
    client = imaplib.IMAP4_SSL(os.environ["TOLM_TEST_IMAP_HOST"], int(os.environ["TOLM_TEST_IMAP_PORT"]),
                               ssl_context=context)
    try:
        client.login(user, password)
        result = {}
        status, listing = client.list()
        for entry in listing or []:
            flags, name = _listed_mailbox(entry)
            if name is None or "\\noselect" in flags.lower():
                continue
            quoted = '"%s"' % name.replace("\\", "\\\\").replace('"', '\\"')
            status, _ = client.select(quoted, readonly=True)
            if status != "OK":
                continue
            status, data = client.uid("FETCH", "1:*", "(BODY.PEEK[])")
            bodies = [part[1] for part in data or [] if isinstance(part, tuple)]
            result[name] = bodies
        return result
    finally:
        try:
            client.logout()
        except Exception:
            pass


def _listed_mailbox(entry):
    """(flags, name) of one LIST answer line (`(\\Flags) "/" name`, the name
    plain, quoted or a literal); (flags, None) when it cannot be read."""
    if isinstance(entry, tuple):  # the name came as a literal
        head, literal = entry[0].decode(errors="replace"), entry[1].decode(errors="replace")
        flags = head[head.find("(") + 1:head.find(")")]
        return flags, literal
    text = entry.decode(errors="replace")
    match = re.match(r'\((?P<flags>[^)]*)\) (?:"(?:[^"\\]|\\.)*"|NIL) (?P<name>.+)$', text)
    if match is None:
        return "", None
    name = match.group("name")
    if name.startswith('"') and name.endswith('"'):
        name = re.sub(r'\\(.)', r'\1', name[1:-1])
    return match.group("flags"), name


def message(number, subject, body, sender="Ruth Quill <ruth@example.org>", to="you@example.org",
            date="Mon, 1 Dec 2025 10:00:00 +0000"):
    return ("From: %s\r\nTo: %s\r\nSubject: %s\r\nDate: %s\r\nMessage-ID: <accept%d@example.org>\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n\r\n%s\r\n" % (sender, to, subject, date, number, body)).encode()


class TlsFront:
    """An https:// address for the S3 peer, which speaks plain HTTP: TLS
    with the test Dovecot's certificate (127.0.0.1, signed by the CA the
    program trusts here), every byte passed on unchanged so the peer's
    signature check sees the request as signed."""

    def __init__(self):
        import socket
        import threading
        import urllib.parse
        self._socket_module = socket
        self._threading = threading
        target = urllib.parse.urlparse(os.environ["TOLM_TEST_S3_ENDPOINT"])
        self.target = (target.hostname, target.port)
        tls = os.path.dirname(os.environ["TOLM_TEST_IMAP_CA"])
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(os.path.join(tls, "server.crt"), os.path.join(tls, "server.key"))
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.endpoint = "https://127.0.0.1:%d" % self.port
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            self._threading.Thread(target=self._serve, args=(client,), daemon=True).start()

    def _serve(self, client):
        try:
            secure = self.context.wrap_socket(client, server_side=True)
            upstream = self._socket_module.create_connection(self.target, timeout=60)
        except (OSError, ssl.SSLError):
            client.close()
            return

        def pump(source, sink):
            try:
                while True:
                    data = source.recv(65536)
                    if not data:
                        break
                    sink.sendall(data)
            except (OSError, ssl.SSLError):
                pass
            finally:
                for end in (source, sink):
                    try:
                        end.shutdown(self._socket_module.SHUT_RDWR)
                    except (OSError, ssl.SSLError):
                        pass
        self._threading.Thread(target=pump, args=(upstream, secure), daemon=True).start()
        pump(secure, upstream)

    def close(self):
        self.listener.close()


def bucket_objects(fragment):
    """{key: stored bytes} of the S3 peer's objects whose key holds
    `fragment`, read from the peer's own folder (s3rver keeps each object
    as a file beside its metadata)."""
    state = os.path.dirname(os.path.dirname(os.environ["TOLM_TEST_IMAP_CA"]))
    root = os.path.join(os.path.dirname(state), "s3", "data", os.environ["TOLM_TEST_S3_BUCKET"])
    found = {}
    for folder, _, files in os.walk(root):
        for name in files:
            if not name.endswith("._S3rver_object"):
                continue
            path = os.path.join(folder, name)
            key = os.path.relpath(path, root)[:-len("._S3rver_object")]
            if fragment in key:
                with open(path, "rb") as stored:
                    found[key] = stored.read()
    return found


def deliver_many(user, count, stamp):
    """Puts `count` new messages straight into the user's INBOX folder on
    disk, as a delivery agent would (Dovecot gives them UIDs at the next
    look); much faster than one doveadm call each."""
    folder = os.path.join(os.environ["TOLM_TEST_IMAP_MAIL_ROOT"], user, "Maildir")
    new = os.path.join(folder, "new")
    os.makedirs(new, exist_ok=True)
    for index in range(count):
        body = ("From: Bulk Sender <bulk@example.org>\r\nTo: %s@example.org\r\nSubject: Bulk %s %d\r\n"
                "Date: Tue, 2 Dec 2025 08:00:00 +0000\r\nMessage-ID: <bulk%s.%d@example.org>\r\n\r\n"
                "Line of a bulk message %d. %s\r\n" % (user, stamp, index, stamp, index, index, "x" * 2000)).encode()
        path = os.path.join(new, "%d.%s_%d.accept" % (int(time.time()), stamp, index))
        with open(path, "wb") as message:
            message.write(body)
        os.chown(path, 65534, 65534)
