"""loopback-only as a test sees it: inside, only loopback, a resolver that
is the test's name server (its answers, "no such name" for the rest, every
question logged), and the peers' ports reachable as before."""

import json
import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import name_server  # noqa: E402

TOOL = os.path.join(HERE, "loopback-only")


def query(name, kind):
    return struct.pack(">HHHHHH", 0x1234, 0x0100, 1, 0, 0, 0) + name_server.encode_name(name) + \
        struct.pack(">HH", name_server.CODES[kind], 1)


class NameServerAnswers(unittest.TestCase):
    server = name_server.NameServer({
        "mail.example": {"MX": [[10, "mx1.mail.example"], [20, "mx2.mail.example"]], "A": ["127.0.0.9"]},
        "_imaps._tcp.mail.example.": {"SRV": [[0, 1, 10993, "imap.mail.example"]]},
    })

    def test_answers_by_name_and_type(self):
        cases = [
            # (name asked, type, reply code, answer count)
            ("mail.example", "MX", 0, 2),
            ("MAIL.Example", "A", 0, 1),             # names compare without case
            ("_imaps._tcp.mail.example", "SRV", 0, 1),
            ("mail.example", "AAAA", 0, 0),          # a known name without that type: no data
            ("elsewhere.example", "A", 3, 0),        # any other name: no such name
        ]
        for name, kind, code, count in cases:
            with self.subTest(name=name, kind=kind):
                reply, asked, asked_kind, _ = self.server.answer(query(name, kind))
                ident, flags, questions, answers = struct.unpack(">HHHH", reply[:8])
                self.assertEqual(ident, 0x1234)
                self.assertTrue(flags & 0x8000, "not a reply")
                self.assertEqual(flags & 0xF, code)
                self.assertEqual(answers, count)
                self.assertEqual((asked, asked_kind), (name.lower(), kind))

    def test_an_srv_record_reads_back(self):
        reply = self.server.answer(query("_imaps._tcp.mail.example", "SRV"))[0]
        question_end = 12 + len(name_server.encode_name("_imaps._tcp.mail.example")) + 4
        pointer, kind, klass, _, length = struct.unpack(">HHHIH", reply[question_end:question_end + 12])
        self.assertEqual((pointer, kind, klass), (0xC00C, 33, 1))
        data = reply[question_end + 12:question_end + 12 + length]
        self.assertEqual(struct.unpack(">HHH", data[:6]), (0, 1, 10993))
        self.assertEqual(data[6:], name_server.encode_name("imap.mail.example"))

    def test_what_is_not_a_query_gets_no_reply(self):
        for message in (b"", b"\0" * 11, b"\x12\x34\x81\x00" + b"\0" * 8):
            self.assertIsNone(self.server.answer(message))


@unittest.skipUnless(os.geteuid() == 0 or os.path.exists("/proc/sys/kernel/unprivileged_userns_clone"),
                     "needs root or user namespaces")
class InsideTheNetwork(unittest.TestCase):
    def test_only_loopback_the_own_name_server_and_the_peers_port(self):
        # A "peer" on the outer loopback that greets every client.
        peer = socket.socket()
        peer.bind(("127.0.0.1", 0))
        peer.listen(4)
        port = peer.getsockname()[1]

        def greet():
            while True:
                try:
                    client, _ = peer.accept()
                except OSError:
                    return
                client.sendall(b"hello from the peer\n")
                client.close()
        threading.Thread(target=greet, daemon=True).start()

        with tempfile.TemporaryDirectory() as folder:
            names = os.path.join(folder, "names.json")
            with open(names, "w") as table:
                json.dump({"peer.example": {"A": ["127.0.0.1"]}}, table)
            queries = os.path.join(folder, "queries.log")
            probe = (
                "import os, socket, sys\n"
                "print(sorted(line.split(':')[0].strip() for line in open('/proc/net/dev').readlines()[2:]))\n"
                "print(socket.gethostbyname('peer.example'))\n"
                "try:\n"
                "    socket.gethostbyname('elsewhere.example')\n"
                "    print('resolved')\n"
                "except socket.gaierror:\n"
                "    print('no such name')\n"
                "print(socket.create_connection(('127.0.0.1', int(sys.argv[1])), timeout=10).recv(100).decode().strip())\n")
            run = subprocess.run([TOOL, "--names", names, "--query-log", queries, "--", sys.executable, "-c", probe,
                                  str(port)], env=dict(os.environ, TOLM_TEST_FAKE_PORT=str(port)),
                                 capture_output=True, text=True, timeout=60)
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertEqual(run.stdout.splitlines(), ["['lo']", "127.0.0.1", "no such name", "hello from the peer"])
            with open(queries) as log:
                asked = {(entry["name"], entry["answer"]) for entry in map(json.loads, log)}
            self.assertIn(("peer.example", "ok"), asked)
            self.assertIn(("elsewhere.example", "no such name"), asked)
        peer.close()

    def test_the_commands_status_comes_back(self):
        run = subprocess.run([TOOL, "--", "sh", "-c", "exit 7"], capture_output=True, timeout=60)
        self.assertEqual(run.returncode, 7, run.stderr)


if __name__ == "__main__":
    unittest.main()
