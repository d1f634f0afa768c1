"""A small authoritative name server for tests, on a loopback address.

It answers from a table of its own ({name: {type: [records]}}), says "no
such name" for every other name and never asks anyone else, so a program
that resolves names under test learns only what the test wants it to and
sends nothing off the machine. Every question is written to a log, with
the program that asked when it can be found, so a test can check what was
asked.

Records by type: "A" and "AAAA" an address, "MX" [preference, exchange],
"SRV" [priority, weight, port, target], "CNAME" a name, "TXT" a text.
"""

import json
import os
import socket
import socketserver
import struct
import threading
import time

TYPES = {1: "A", 5: "CNAME", 15: "MX", 16: "TXT", 28: "AAAA", 33: "SRV"}
CODES = {name: code for code, name in TYPES.items()}
NO_ERROR, FORMAT_ERROR, NO_SUCH_NAME, NOT_IMPLEMENTED = 0, 1, 3, 4


def encode_name(name):
    out = b""
    for label in name.rstrip(".").split("."):
        if label:
            raw = label.encode("idna") if not label.isascii() else label.encode()
            if len(raw) > 63:
                raise ValueError("a label longer than 63 bytes: %r" % label)
            out += bytes([len(raw)]) + raw
    return out + b"\0"


def read_question(message):
    """(id, flags, name, type) of a query; ValueError when it is no query."""
    if len(message) < 12:
        raise ValueError("short message")
    ident, flags, questions = struct.unpack(">HHH", message[:6])
    if flags & 0x8000 or questions != 1:
        raise ValueError("not a single question")
    labels, at = [], 12
    while True:
        if at >= len(message):
            raise ValueError("cut name")
        length = message[at]
        at += 1
        if length == 0:
            break
        if length & 0xC0:
            raise ValueError("compressed question")
        labels.append(message[at:at + length].decode("ascii", "replace"))
        at += length
    if at + 4 > len(message):
        raise ValueError("cut question")
    qtype, qclass = struct.unpack(">HH", message[at:at + 4])
    return ident, flags, ".".join(labels).lower(), qtype, qclass, message[12:at + 4]


def record_data(kind, value):
    if kind == "A":
        return socket.inet_pton(socket.AF_INET, value)
    if kind == "AAAA":
        return socket.inet_pton(socket.AF_INET6, value)
    if kind == "MX":
        return struct.pack(">H", value[0]) + encode_name(value[1])
    if kind == "SRV":
        return struct.pack(">HHH", value[0], value[1], value[2]) + encode_name(value[3])
    if kind == "CNAME":
        return encode_name(value)
    if kind == "TXT":
        raw = value.encode()
        return b"".join(bytes([len(raw[i:i + 255])]) + raw[i:i + 255] for i in range(0, len(raw), 255)) or b"\0"
    raise ValueError("no such record type %r" % kind)


class NameServer:
    def __init__(self, answers, log_path=None, address="127.0.0.1", port=53):
        # Names compare without case and without the final dot.
        self.answers = {name.lower().rstrip("."): records for name, records in answers.items()}
        self.address, self.port = address, port
        self._log = open(log_path, "a", buffering=1) if log_path else None
        self._lock = threading.Lock()
        self._servers = []

    def answer(self, message, truncated=False):
        """(reply, name, type, code) for one query message (None for one
        that cannot be read). Truncated: the question alone with the TC
        flag, so that the client asks again over TCP."""
        try:
            ident, flags, name, qtype, qclass, question = read_question(message)
        except ValueError:
            return None
        opcode = (flags >> 11) & 0xF
        records = self.answers.get(name)
        answers = []
        if opcode != 0 or qclass != 1:
            code = NOT_IMPLEMENTED
        elif records is None:
            code = NO_SUCH_NAME
        else:
            code = NO_ERROR
            kind = TYPES.get(qtype)
            for value in records.get(kind, []) if kind else []:
                data = record_data(kind, value)
                # The owner is the question's name (a pointer to offset 12).
                answers.append(struct.pack(">HHHIH", 0xC00C, qtype, 1, 60, len(data)) + data)
        reply_flags = 0x8000 | (opcode << 11) | 0x0400 | (flags & 0x0100) | 0x0080 | code
        if truncated:
            reply_flags |= 0x0200
            answers = []
        header = struct.pack(">HHHHHH", ident, reply_flags, 1, len(answers), 0, 0)
        return header + question + b"".join(answers), name, TYPES.get(qtype, str(qtype)), code

    def note(self, name, kind, code, peer, transport):
        if self._log is None:
            return
        asker = _program_of(peer, transport)
        line = {"time": round(time.time(), 3), "name": name, "type": kind,
                "answer": "no such name" if code == NO_SUCH_NAME else ("ok" if code == NO_ERROR else "refused"),
                "program": asker}
        with self._lock:
            self._log.write(json.dumps(line) + "\n")

    def start(self):
        server = self

        class Datagram(socketserver.BaseRequestHandler):
            def handle(self):
                data, sock = self.request
                result = server.answer(data)
                if result is None:
                    return
                reply, name, kind, code = result
                if len(reply) > 512:
                    reply, _, _, _ = server.answer(data, truncated=True)
                server.note(name, kind, code, self.client_address, "udp")
                sock.sendto(reply, self.client_address)

        class Stream(socketserver.BaseRequestHandler):
            def handle(self):
                while True:
                    head = _read_exactly(self.request, 2)
                    if head is None:
                        return
                    message = _read_exactly(self.request, struct.unpack(">H", head)[0])
                    if message is None:
                        return
                    result = server.answer(message)
                    if result is None:
                        return
                    reply, name, kind, code = result
                    server.note(name, kind, code, self.client_address, "tcp")
                    self.request.sendall(struct.pack(">H", len(reply)) + reply)

        class UDPServer(socketserver.ThreadingUDPServer):
            allow_reuse_address = True
            daemon_threads = True

        class TCPServer(socketserver.ThreadingTCPServer):
            allow_reuse_address = True
            daemon_threads = True

        for kind, handler in ((UDPServer, Datagram), (TCPServer, Stream)):
            instance = kind((self.address, self.port), handler)
            threading.Thread(target=instance.serve_forever, daemon=True).start()
            self._servers.append(instance)
        return self

    def stop(self):
        for instance in self._servers:
            instance.shutdown()
            instance.server_close()
        if self._log is not None:
            self._log.close()


def _read_exactly(sock, count):
    data = b""
    while len(data) < count:
        chunk = sock.recv(count - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def _program_of(peer, transport):
    """The name and pid of the process that holds the asking socket, from
    /proc (best effort: the asker may have closed it meanwhile)."""
    port = peer[1]
    table = "/proc/net/%s" % transport
    inodes = set()
    for path in (table, table + "6"):
        try:
            with open(path) as sockets:
                next(sockets)
                for line in sockets:
                    fields = line.split()
                    if int(fields[1].rsplit(":", 1)[1], 16) == port:
                        inodes.add(fields[9])
        except (OSError, StopIteration, IndexError, ValueError):
            continue
    if not inodes:
        return None
    wanted = {"socket:[%s]" % inode for inode in inodes}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            for fd in os.listdir("/proc/%s/fd" % pid):
                if os.readlink("/proc/%s/fd/%s" % (pid, fd)) in wanted:
                    with open("/proc/%s/cmdline" % pid, "rb") as cmdline:
                        argv = cmdline.read().split(b"\0")
                    return "%s (pid %s)" % (os.path.basename(argv[0].decode(errors="replace")), pid)
        except OSError:
            continue
    return None
