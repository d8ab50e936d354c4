"""End-to-end tests of `velloric serve`: banner, signing, routes, project
access and its containment, builds, exports, the ZIP archive, malformed and
silent clients. Usage: server_e2e.py <velloric binary>"""
import base64
import hashlib
import hmac
import json
import os
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zipfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serverclient import NO_WEBAPP_WARNING, Server, banner_lines  # noqa: E402

VELLORIC = None


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def read(path):
    with open(path, "rb") as f:
        return f.read()


class ServerCase(unittest.TestCase):
    """One server per class, started in a fresh folder holding the sample project Book."""
    DEADLINE = None  # seconds; None keeps the server's own 10 s

    @classmethod
    def setUpClass(cls):
        cls.tmp = os.path.realpath(tempfile.mkdtemp(prefix="velloric-serve-"))
        subprocess.run([VELLORIC, "init", "Book"], cwd=cls.tmp, check=True, stdout=subprocess.DEVNULL)
        cls.project = os.path.join(cls.tmp, "Book")
        cls.server = Server(VELLORIC, cls.tmp, deadline_ms=cls.DEADLINE and int(cls.DEADLINE * 1000))

    @classmethod
    def tearDownClass(cls):
        cls.stderr = cls.server.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)


class Banner(unittest.TestCase):
    def test_banner_lines_and_fresh_keys(self):
        with tempfile.TemporaryDirectory() as tmp:
            a, b = Server(VELLORIC, tmp), Server(VELLORIC, tmp)
            try:
                addr = "127.0.0.1:%d" % a.port
                self.assertEqual(a.banner, banner_lines(a.port, a.key_text))
                has_webapp = a.request("GET", "/webapp/", signed=False)[0] == 200
                self.assertRegex(a.key_text, r"^[A-Za-z0-9_-]{43}$")
                self.assertNotEqual(a.key_text, b.key_text)
                # A port in use: the bind failure, exit 1, no banner.
                busy = subprocess.run([VELLORIC, "serve", "--no-browser", "--port", str(a.port)], cwd=tmp,
                                      capture_output=True, text=True, timeout=30)
                self.assertEqual(busy.returncode, 1)
                self.assertEqual(busy.stdout, "")
                self.assertTrue(busy.stderr.startswith("Error: failed to bind local server to %s\n" % addr),
                                busy.stderr)
                self.assertIn("Address already in use", busy.stderr)
            finally:
                stderr = a.stop()
                b.stop()
            # --no-browser: nothing on stderr but, in a build without the Web IDE, its warning.
            self.assertEqual(stderr, "" if has_webapp else NO_WEBAPP_WARNING + "\n")


class Signing(ServerCase):
    def test_public_and_signed_routes(self):
        s = self.server
        self.assertEqual(s.request("GET", "/api/health", signed=False)[2], b'{"ok":true}')
        status, headers, _ = s.request("GET", "/", signed=False)
        self.assertEqual((status, headers["Location"]), (302, "/webapp/"))
        for method in ("GET", "POST", "OPTIONS"):
            status, _, raw = s.request(method, "/api/fs/list", signed=False)
            self.assertEqual(status, 401)
            self.assertEqual(json.loads(raw)["error"], "API authentication failed: missing X-Velloric-Nonce header")
        self.assertEqual(s.request("OPTIONS", "/api/fs/list")[0], 204)

    def test_replay_and_bad_signatures(self):
        s = self.server
        body = json.dumps({"path": self.project}).encode()
        sig = s.sign("POST", "/api/fs/list", "replay-1", body)
        first = s.request("POST", "/api/fs/list", body, nonce="replay-1", signature=sig)
        self.assertEqual(first[0], 200)
        again = s.request("POST", "/api/fs/list", body, nonce="replay-1", signature=sig)
        self.assertEqual((again[0], json.loads(again[2])["error"]),
                         (401, "API authentication failed: replayed API request nonce"))
        wrong_key = s.request("POST", "/api/fs/list", body, nonce="k", signature="00" * 32)
        self.assertEqual(json.loads(wrong_key[2])["error"], "API authentication failed: invalid API signature")
        odd = s.request("POST", "/api/fs/list", body, nonce="k", signature="0" * 63)
        self.assertEqual(json.loads(odd[2])["error"], "API authentication failed: invalid API signature encoding")
        # The refused nonce is still fresh; upper-case digits are fine.
        ok = s.request("POST", "/api/fs/list", body, nonce="k", signature=s.sign("POST", "/api/fs/list", "k", body).upper())
        self.assertEqual(ok[0], 200)
        # Signed over the path with its query: refused.
        message = ("POST\n/api/fs/list?x=1\nq\n" + hashlib.sha256(body).hexdigest()).encode()
        q = s.request("POST", "/api/fs/list?x=1", body, nonce="q",
                      signature=hmac.new(s.key, message, hashlib.sha256).hexdigest())
        self.assertEqual(json.loads(q[2])["error"], "API authentication failed: invalid API signature")

    def test_bad_bodies(self):
        s = self.server
        cases = [
            (b"", "invalid JSON request: EOF while parsing a value at line 1 column 0"),
            (b"{}", "invalid JSON request: missing field `text` at line 1 column 2"),
            (b'{"text": 5}', "invalid JSON request: invalid type: integer `5`, expected a string at line 1 column 10"),
            (b'{"text": "x"} x', "invalid JSON request: trailing characters at line 1 column 15"),
        ]
        for body, message in cases:
            status, reply = s.api("/api/parse", body)
            self.assertEqual((status, reply), (400, {"error": message, "ok": False}))


class ProjectAccess(ServerCase):
    def test_list_open_read_write(self):
        s, project = self.server, self.project
        status, reply = s.api("/api/fs/list", {})
        self.assertEqual(status, 200)
        self.assertEqual((reply["path"], reply["is_project"]), (self.tmp, False))
        self.assertIn("Book", reply["directories"])
        status, reply = s.api("/api/fs/list", {"path": project})
        self.assertEqual((reply["is_project"], reply["parent"]), (True, self.tmp))

        status, opened = s.api("/api/project/open", {"project_path": project})
        self.assertEqual(status, 200)
        self.assertEqual(opened["project_name"], "Book")
        self.assertEqual(opened["files"]["input.vlr"]["kind"], "text")
        self.assertEqual(opened["file_names"], sorted(opened["file_names"]))
        self.assertIn("SIDECAR/css", opened["file_names"])

        status, reply = s.api("/api/project/file/write", {"project_path": project, "path": "notes.md", "text": "é\n"})
        self.assertEqual((status, reply["bytes"], reply["path"]), (200, 3, "notes.md"))
        self.assertEqual(read(os.path.join(project, "notes.md")), "é\n".encode())
        status, reply = s.api("/api/project/file/read", {"project_path": project, "path": "./notes.md"})
        self.assertEqual(reply["file"], {"kind": "text", "mime": "text/plain; charset=utf-8", "text": "é\n"})

    def test_large_bodies_arrive_whole(self):
        # The server reads a connection a share at a time, between the other
        # connections: bodies that end before, at and past a share, up to the
        # largest allowed, sent at once, are each written whole.
        s, project = self.server, self.project
        overhead = len(json.dumps({"project_path": project, "path": "big.txt", "text": ""}))
        for size in (200_000, 256 * 1024 - overhead, 256 * 1024, 3 * 1024 * 1024 + 7, 32 * 1024 * 1024 - overhead):
            text = ("%d " % size * (size // 4 + 1))[:size]  # nothing to escape in JSON
            status, reply = s.api("/api/project/file/write", {"project_path": project, "path": "big.txt", "text": text})
            self.assertEqual((status, reply["bytes"]), (200, size), size)
            self.assertEqual(hashlib.sha256(read(os.path.join(project, "big.txt"))).hexdigest(),
                             hashlib.sha256(text.encode()).hexdigest(), size)
        os.remove(os.path.join(project, "big.txt"))

    def test_containment(self):
        s, project = self.server, self.project
        evil = project + "-evil"
        write(os.path.join(evil, "secret.txt"), "secret")
        os.symlink(os.path.join(evil, "secret.txt"), os.path.join(project, "link.txt"))
        os.symlink(evil, os.path.join(project, "linkdir"))
        try:
            reads = [
                ("../Book-evil/secret.txt", "invalid project-relative path: ../Book-evil/secret.txt"),
                (evil + "/secret.txt", "invalid project-relative path: " + evil + "/secret.txt"),
                ("SIDECAR/../../Book-evil/secret.txt", "invalid project-relative path: SIDECAR/../../Book-evil/secret.txt"),
                ("link.txt", "project file is outside project root: link.txt"),
                ("linkdir/secret.txt", "project file is outside project root: linkdir/secret.txt"),
                ("SIDECAR", "project file is outside project root: SIDECAR"),
            ]
            for path, message in reads:
                status, reply = s.api("/api/project/file/read", {"project_path": project, "path": path})
                self.assertEqual((status, reply["error"]), (422, message), path)
            status, reply = s.api("/api/project/file/read", {"project_path": project, "path": "%2e%2e/Book-evil/secret.txt"})
            self.assertEqual(status, 422)
            self.assertTrue(reply["error"].startswith("project file not found: %2e%2e/Book-evil/secret.txt: "), reply)

            for path in ("link.txt", "linkdir/new.txt", "../Book-evil/x.txt"):
                status, reply = s.api("/api/project/file/write", {"project_path": project, "path": path, "text": "x"})
                self.assertEqual(status, 422, path)
            self.assertEqual(read(os.path.join(evil, "secret.txt")), b"secret")
            self.assertFalse(os.path.exists(os.path.join(evil, "new.txt")))
            self.assertFalse(os.path.exists(os.path.join(evil, "x.txt")))

            status, opened = s.api("/api/project/open", {"project_path": project})
            self.assertNotIn("link.txt", opened["file_names"])
            self.assertNotIn("linkdir", opened["file_names"])
        finally:
            os.remove(os.path.join(project, "link.txt"))
            os.remove(os.path.join(project, "linkdir"))

    def test_binary_write_refused(self):
        status, reply = self.server.api("/api/project/file/write",
                                        {"project_path": self.project, "path": "image.png", "text": "x"})
        self.assertEqual((status, reply["error"]), (422, "server text write is not allowed for binary file: image.png"))


class Builds(ServerCase):
    def test_build_strict_and_lenient(self):
        s, project = self.server, self.project
        status, reply = s.api("/api/build", {"project_path": project})
        self.assertEqual(status, 200)
        self.assertEqual(sorted(reply), ["base_document", "final_document", "html", "ok", "profile", "project_path"])
        self.assertEqual(reply["profile"], "screen")
        self.assertTrue(reply["html"].lstrip().lower().startswith("<!doctype html"))
        status, reply = s.api("/api/project/build", {"project_path": project, "profile": " PDF "})
        self.assertEqual((status, reply["profile"]), (200, " PDF "))
        status, reply = s.api("/api/build", {"project_path": project, "profile": "a4"})
        self.assertEqual(reply["error"], "unknown render profile: a4 (use screen/html or pdf/print)")

        sidecar = os.path.join(project, "SIDECAR", "sidecar.yaml")
        original = read(sidecar)
        try:
            write(sidecar, original.replace(b'      section: "2.1"\n      position: "start"', b'      section: "99"\n      position: "start"', 1))
            status, reply = s.api("/api/build", {"project_path": project})
            self.assertEqual(status, 422)
            self.assertTrue(reply["error"].startswith("failed to merge SIDECAR: "), reply["error"])
            status, reply = s.api("/api/build", {"project_path": project, "strict": False})
            self.assertEqual(status, 200, reply)
        finally:
            write(sidecar, original)

    def test_exports(self):
        s, project = self.server, self.project
        status, reply = s.api("/api/project/export/html", {"project_path": project, "filename": " Report.HTML "})
        self.assertEqual(status, 200, reply)
        self.assertEqual(reply["filename"], "Report.HTML")
        self.assertEqual(reply["bytes"], os.path.getsize(os.path.join(project, "Report.HTML")))
        for bad in ("x.htm", "../x.html", "sub/x.html", " ", ".", ".."):
            status, reply = s.api("/api/project/export/html", {"project_path": project, "filename": bad})
            self.assertEqual((status, reply["error"]), (422, "invalid export file name: " + bad.strip()))

        status, reply = s.api("/api/project/export/archive", {"project_path": project, "filename": "Book.zip"})
        self.assertEqual(status, 200, reply)
        archive = os.path.join(self.tmp, "Book.zip")
        self.assertEqual(reply["output_path"], archive)
        self.assertEqual(subprocess.run(["unzip", "-tq", archive], capture_output=True).returncode, 0)
        with zipfile.ZipFile(archive) as z:
            self.assertIsNone(z.testzip())
            names = z.namelist()
            self.assertIn("input.vlr", names)
            self.assertIn("Report.HTML", names)
            self.assertEqual(names, [n for n in names if not n.endswith((".base_ast.json", ".final_ast.json"))])
            for info in z.infolist():
                data = read(os.path.join(project, info.filename))
                self.assertEqual((info.file_size, info.CRC), (len(data), zlib.crc32(data)), info.filename)
                self.assertEqual(info.flag_bits, 0x0800)


class SmallArchive(unittest.TestCase):
    def test_bytes_of_a_one_file_project(self):
        with tempfile.TemporaryDirectory() as tmp:
            tmp = os.path.realpath(tmp)
            project = os.path.join(tmp, "P")
            write(os.path.join(project, "a.txt"), "abc")
            server = Server(VELLORIC, tmp)
            try:
                status, reply = server.api("/api/project/export/archive", {"project_path": project, "filename": "p.zip"})
                self.assertEqual((status, reply["bytes"]), (200, 111))
            finally:
                server.stop()
            crc = zlib.crc32(b"abc")
            expected = (struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0x0800, 0, 0, 0, crc, 3, 3, 5, 0) + b"a.txt" + b"abc"
                        + struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0x0800, 0, 0, 0, crc, 3, 3, 5, 0, 0, 0,
                                      0, 0, 0) + b"a.txt"
                        + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, 51, 38, 0))
            self.assertEqual(read(os.path.join(tmp, "p.zip")), expected)


class HostileClients(ServerCase):
    # Short deadlines keep the tests quick.
    DEADLINE = 4.0

    def test_malformed_requests_get_no_reply_and_serving_goes_on(self):
        s = self.server
        cases = [
            b"",
            b"GET\r\n\r\n",
            b"GET /" + b"a" * 70000,
            b"POST /api/parse HTTP/1.1\r\nContent-Length: 33554433\r\n\r\n",
            b"POST /api/parse HTTP/1.1\r\nContent-Length: -5\r\n\r\n",
            b"GET /\xff HTTP/1.1\r\n\r\n",
            b"POST /api/parse HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc",
        ]
        for data in cases:
            self.assertEqual(s.raw(data), b"", data[:40])
            self.assertEqual(s.request("GET", "/api/health", signed=False)[0], 200)

    def test_silent_and_trickling_clients_never_stall_the_server(self):
        s = self.server
        start = time.monotonic()
        silent = [socket.create_connection(("127.0.0.1", s.port)) for _ in range(50)]
        tricklers = [socket.create_connection(("127.0.0.1", s.port)) for _ in range(50)]
        head = b"POST /api/parse HTTP/1.1\r\nContent-Length: 100\r\n\r\n{" + b" " * 40
        stop = threading.Event()

        def trickle():
            # One byte to every trickler each 100 ms: under a time-out that
            # restarts with every byte they would be kept forever.
            for i in range(len(head)):
                for t in tricklers:
                    try:
                        t.send(head[i:i + 1])
                    except OSError:
                        pass
                if stop.wait(0.1):
                    return

        thread = threading.Thread(target=trickle)
        thread.start()
        try:
            # Another client, signed and unsigned, is answered while all 100
            # are still open...
            status, reply = s.api("/api/fs/list", {"path": self.project})
            self.assertEqual((status, reply["is_project"]), (200, True))
            self.assertEqual(s.request("GET", "/api/health")[2], b'{"ok":true}')
            self.assertLess(time.monotonic() - start, self.DEADLINE, "the test itself was too slow to tell")
            for sock in silent + tricklers:
                self.assertTrue(still_open(sock))
            # ...and a request trickled in whole within the deadline is served.
            trickled = socket.create_connection(("127.0.0.1", s.port), timeout=10)
            request = b"GET /api/health HTTP/1.1\r\n\r\n"
            for i in range(len(request)):
                trickled.send(request[i:i + 1])
                time.sleep(0.01)
            self.assertTrue(read_to_end(trickled).endswith(b'{"ok":true}'))
            trickled.close()
            # Past the deadline all 100 are closed, though the tricklers kept sending.
            for sock in silent + tricklers:
                sock.settimeout(self.DEADLINE + 10)
                self.assertEqual(read_to_end(sock), b"")
            self.assertGreater(time.monotonic() - start, self.DEADLINE)
        finally:
            stop.set()
            thread.join()
            for sock in silent + tricklers:
                sock.close()
        # The server logs each close as it makes it; the last lines may still
        # be on their way through the pipe when the last socket reads its end.
        def expired():
            return [line for line in s.stderr_lines()
                    if line == "WARN: request failed: HTTP request not received whole within 4 s"]
        wait_for(lambda: len(expired()) >= 100, bound=10)
        self.assertGreaterEqual(len(expired()), 100)

    def test_at_the_cap_only_connections_that_sent_nothing_make_room(self):
        cap = 8
        with tempfile.TemporaryDirectory() as tmp:
            s = Server(VELLORIC, tmp, deadline_ms=int(self.DEADLINE * 1000), max_connections=cap)
            begun, silent = [], []
            try:
                # Two requests under way (the first line of each sent), then
                # silent connections up to the cap, accepted in this order.
                for _ in range(2):
                    begun.append(socket.create_connection(("127.0.0.1", s.port)))
                    begun[-1].sendall(b"GET /api/health HTTP/1.1\r\n")
                silent = [socket.create_connection(("127.0.0.1", s.port)) for _ in range(cap - 2)]
                # Each newcomer takes the place of the oldest silent one,
                # though the two under way are older still; then the next
                # silent one fills the cap again. (Should the server not have
                # seen the answered newcomer's close yet, the silent one takes
                # that place instead, without a warning: either way the next
                # newcomer finds the cap reached and the oldest silent one
                # first in line.)
                for i in range(3):
                    self.assertEqual(s.request("GET", "/api/version", signed=False)[0], 200)
                    silent[i].settimeout(self.DEADLINE / 2)
                    self.assertEqual(read_to_end(silent[i]), b"", i)
                    silent.append(socket.create_connection(("127.0.0.1", s.port)))
                self.assertTrue(all(still_open(sock) for sock in begun + silent[3:]))
                for sock in begun:
                    sock.sendall(b"\r\n")
                    sock.settimeout(self.DEADLINE / 2)
                    self.assertTrue(read_to_end(sock).endswith(b'{"ok":true}'))
                    sock.close()
                # With every place taken by a request under way, a newcomer
                # is turned away and none of them is closed.
                for sock in silent[3:]:
                    sock.sendall(b"GET /api/health HTTP/1.1\r\n")
                begun = [socket.create_connection(("127.0.0.1", s.port)) for _ in range(cap - len(silent[3:]))]
                for sock in begun:
                    sock.sendall(b"GET /api/health HTTP/1.1\r\n")
                # The newcomer comes once the server has read every first line.
                ports = [sock.getsockname()[1] for sock in silent[3:] + begun]
                self.assertTrue(wait_for(lambda: all(n == 0 for n in queued_bytes(s.port, ports))),
                                "the first lines were not read")
                turned_away = socket.create_connection(("127.0.0.1", s.port), timeout=self.DEADLINE / 2)
                self.assertEqual(read_to_end(turned_away), b"")
                turned_away.close()
                for sock in silent[3:] + begun:
                    sock.sendall(b"\r\n")
                    sock.settimeout(self.DEADLINE / 2)
                    self.assertTrue(read_to_end(sock).endswith(b'{"ok":true}'))
            finally:
                for sock in begun + silent:
                    sock.close()
                err = s.stop().splitlines()
            self.assertEqual(err.count(
                "WARN: request failed: connection closed to make room for a new one (%d open)" % cap), 3)
            self.assertEqual(err.count(
                "WARN: connection failed: %d connections open, each with a request in progress" % cap), 1)

    def test_clients_that_stop_halfway_do_not_hold_the_memory(self):
        # Request memory: 64 MiB for the first 256 KiB of every request, 128
        # MiB beyond. Each case spends one of them with bodies whose clients
        # stop short: five of 32 MiB (four are taken whole, the fifth waits),
        # or 300 of 300 KB that stop after 250 KiB (up to 256 are taken, the
        # rest wait). Once (nearly) that many have been read whole, a signed
        # write is sent. While a request waits for memory, a holder that has
        # sent nothing for a second is closed for it, long before the
        # holders' deadline. How many holders that closes depends on when
        # each sent its last byte; what holds on every run:
        # - the write is answered;
        # - some holders wait, and only a close gives memory back: at least
        #   one holder is closed as stalled (waited for, not slept for);
        # - every holder is either closed so or, once it sends the rest of
        #   its body, answered;
        # - the server writes no other warning: no holder is left to its
        #   deadline (the server's own 10 s here);
        # - the memory comes back: a second round on the same server spends
        #   the amount again and ends the same way.
        stalled = "WARN: request failed: request stalled for 1 s while holding memory other requests wait for"
        # count, declared body, bytes sent, holders read whole before the write
        cases = [(5, 32 << 20, (32 << 20) - (1 << 20), 4), (300, 300_000, 250 << 10, 250)]
        for count, length, sent, spending in cases:
            with self.subTest(count=count), tempfile.TemporaryDirectory() as tmp:
                project = os.path.join(tmp, "P")
                os.mkdir(project)
                s = Server(VELLORIC, tmp)
                closed = 0
                try:
                    for round_ in range(2):
                        holders = [Holder(s.port, length, sent) for _ in range(count)]
                        # On a machine too slow to finish a round within the
                        # holders' 10 s deadline, the server is right to close
                        # them at it; the failures say how long the round took.
                        began = time.monotonic()
                        try:
                            # (Or once a holder was closed for it: then it was spent.)
                            send_until(holders, lambda: read_whole(holders, s.port) >= spending
                                       or s.stderr_lines().count(stalled) > closed)
                            status, reply = s.api("/api/project/file/write",
                                                  {"project_path": project, "path": "a.txt", "text": "x" * (2 << 20)})
                            took = "write answered after %.1f s" % (time.monotonic() - began)
                            self.assertEqual((status, reply["bytes"]), (200, 2 << 20), round_)
                            self.assertTrue(wait_for(lambda: s.stderr_lines().count(stalled) > closed),
                                            "no holder was closed as stalled (%s)" % took)
                            outcomes = finish_all(holders)
                            took += ", holders ended after %.1f s" % (time.monotonic() - began)
                        finally:
                            for h in holders:
                                h.sock.close()
                        self.assertEqual(outcomes.count("answered") + outcomes.count("closed"), count, outcomes)
                        self.assertGreater(outcomes.count("closed"), 0, (round_, took))
                        closed += outcomes.count("closed")
                        # Each close is logged before the socket closes; the
                        # line may still be on its way through the pipe.
                        wait_for(lambda: s.stderr_lines().count(stalled) >= closed)
                        self.assertEqual(s.stderr_lines().count(stalled), closed, (round_, took, s.stderr_lines()))
                finally:
                    err = s.stop().splitlines()
                self.assertEqual(err, [stalled] * closed)

    def test_head_replies_carry_no_body(self):
        s = self.server
        for path in (b"/", b"/api/health", b"/webapp/", b"/api/fs/list"):
            reply = s.raw(b"HEAD " + path + b" HTTP/1.1\r\n\r\n")
            head, _, body = reply.partition(b"\r\n\r\n")
            self.assertEqual(body, b"", path)
            self.assertTrue(head.startswith(b"HTTP/1.1 40"), reply)
            self.assertIn(b"\r\nContent-Length: ", head)

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        lines = cls.stderr.splitlines()
        assert all(line.startswith("WARN: request failed: ") for line in lines), lines


class Holder:
    """A client that sends the head and the first `sent` bytes of a
    `length`-byte write body (unsigned), then stops."""

    def __init__(self, port, length, sent):
        self.sock = socket.create_connection(("127.0.0.1", port))
        head = b"POST /api/project/file/write HTTP/1.1\r\nContent-Length: %d\r\n\r\n" % length
        self.whole = head + b" " * length
        self.stop = memoryview(self.whole)[:len(head) + sent]
        self.sent = 0
        self.port = self.sock.getsockname()[1]


def wait_for(condition, bound=60):
    """Waits until `condition()` holds and tells whether it does; `bound`
    (seconds) only ends the wait of a failing run, which the caller's own
    assertion then reports."""
    limit = time.monotonic() + bound
    while not condition():
        if time.monotonic() > limit:
            return False
        time.sleep(0.02)
    return True


def send_until(holders, done, bound=120):
    """Sends every holder's bytes without blocking until `done()` is true.
    A holder the server stops reading simply waits with bytes unsent.
    `bound` (seconds) only ends the wait of a failing run."""
    for h in holders:
        h.sock.setblocking(False)
    limit = time.monotonic() + bound
    while not done():
        if time.monotonic() > limit:
            raise AssertionError("the holders' bytes were not read within %d s" % bound)
        writable = [h for h in holders if h.sent < len(h.stop)]
        if writable:
            _, ready, _ = select.select([], [h.sock for h in writable], [], 0.05)
        else:
            ready = []
            time.sleep(0.05)
        for h in writable:
            if h.sock not in ready:
                continue
            try:
                h.sent += h.sock.send(h.stop[h.sent:])
            except BlockingIOError:
                pass
            except OSError:
                h.sent = len(h.stop)  # closed by the server
    for h in holders:
        h.sock.setblocking(True)


def tcp_queues(port):
    """For the loopback connections of the server on `port`: the bytes each
    server side has received but not yet read, and each client side has not
    yet had acknowledged, by client port."""
    unread, unacked = {}, {}
    with open("/proc/net/tcp") as f:
        next(f)
        for line in f:
            fields = line.split()
            local, remote = (int(a.split(":")[1], 16) for a in fields[1:3])
            tx, rx = (int(q, 16) for q in fields[4].split(":"))
            if local == port:
                unread[remote] = rx
            elif remote == port:
                unacked[local] = tx
    return unread, unacked


def queued_bytes(port, clients):
    """For each client port: the bytes it sent to the server on `port` that
    wait unread or unacknowledged in either side's kernel."""
    unread, unacked = tcp_queues(port)
    return [unread.get(c, 0) + unacked.get(c, 0) for c in clients]


def read_whole(holders, port):
    """How many holders the server on `port` has read all that they sent:
    nothing of it waits in either side's kernel. (The port is the server's,
    not asked of a holder's socket: the server may have closed that one.)"""
    queued = queued_bytes(port, [h.port for h in holders])
    return sum(h.sent == len(h.stop) and n == 0 for h, n in zip(holders, queued))


def finish_all(holders):
    """Sends each holder the rest of its body, all at once (a holder may
    wait for memory the others hold), and tells how each ended: "answered"
    (a reply came) or "closed" (the server closed it first)."""
    outcomes = [None] * len(holders)

    def finish(i, h):
        h.sock.settimeout(60)  # a bound for a failing server, not a wait
        try:
            h.sock.sendall(h.whole[h.sent:])
        except OSError:
            pass
        outcomes[i] = "answered" if read_to_end(h.sock).startswith(b"HTTP/1.1 401 ") else "closed"

    threads = [threading.Thread(target=finish, args=(i, h)) for i, h in enumerate(holders)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return outcomes


def still_open(sock):
    """True while the server has neither closed nor written to `sock`."""
    try:
        sock.setblocking(False)
        return sock.recv(1) is None
    except BlockingIOError:
        return True
    except OSError:
        return False
    finally:
        sock.setblocking(True)


def read_to_end(sock):
    out = b""
    while True:
        try:
            chunk = sock.recv(65536)
        except ConnectionResetError:
            return out
        if not chunk:
            return out
        out += chunk


class Nonces(ServerCase):
    def test_nonces_longer_than_128_characters_are_refused(self):
        s = self.server
        body = json.dumps({"path": self.project}).encode()
        for nonce in ("n" * 128, "€" * 128):
            self.assertEqual(s.request("POST", "/api/fs/list", body, nonce=nonce)[0], 200)
            again = s.request("POST", "/api/fs/list", body, nonce=nonce)
            self.assertEqual(json.loads(again[2])["error"], "API authentication failed: replayed API request nonce")
        for nonce in ("n" * 129, "€" * 129, "x" * 60000):
            status, _, raw = s.request("POST", "/api/fs/list", body, nonce=nonce)
            self.assertEqual((status, json.loads(raw)["error"]),
                             (401, "API authentication failed: X-Velloric-Nonce header is longer than 128 characters"))


class ExportNames(ServerCase):
    def test_control_and_bidi_characters_are_refused_with_400(self):
        s = self.server
        for name in ("x\n.html", "x\r\n.html", "a\tb.html", "x\x7f.html", "x\x85.html", "cod\u202eexe.html",
                     "a\u2066b.html", "x\n.zip", "b\u202ab.zip"):
            route = "/api/project/export/archive" if name.endswith(".zip") else "/api/project/export/html"
            status, reply = s.api(route, {"project_path": self.project, "filename": name})
            self.assertEqual(status, 400, name)
            self.assertTrue(reply["error"].startswith("invalid export file name: "), reply)
        self.assertEqual(sorted(os.listdir(self.tmp)), ["Book"])
        leftovers = [n for n in os.listdir(self.project) if any(ord(c) < 32 or 0x7f <= ord(c) <= 0x9f
                                                                 or c in "\u202a\u202e\u2066" for c in n)]
        self.assertEqual(leftovers, [])
        # "C:x.html" is one plain file name on this system.
        status, reply = s.api("/api/project/export/html", {"project_path": self.project, "filename": "C:x.html"})
        self.assertEqual((status, reply["output_path"]), (200, os.path.join(self.project, "C:x.html")))


class AwkwardNames(ServerCase):
    """Each kind of name a project file can have on this system, beside the
    sample project: Open lists a file under one name of its own or not at all,
    and the archive holds every file it can name safely, byte for byte, while
    its reply names each file it left out and why."""
    PLANTED = b"render:\n  planted: true\n"
    UTF8 = "not valid UTF-8, reads like another path"
    # name on disk, bytes, name listed and archived (None: not listed), archived, why left out
    CASES = [
        (b"notes/deep/a.md", b"nested", "notes/deep/a.md", True, None),
        (b"a\\b.md", b"ordinary", "a\\b.md", True, None),  # a backslash is part of a name here
        (b"sub/c\\d.md", b"nested", "sub/c\\d.md", True, None),
        (b"solo\xff.png", b"\x89PNG", "solo\ufffd.png", True, None),  # alone: shown with U+FFFD
        (b"..\\..\\x.md", b"up", "..\\..\\x.md", False, '".." component'),
        (b"dir\\..\\y.md", b"dotdot", "dir\\..\\y.md", False, '".." component'),
        (b"\\tmp\\x.md", b"abs", "\\tmp\\x.md", False, "absolute path"),
        (b"C:drive.md", b"drive", "C:drive.md", False, "absolute path"),
        (b"C:\\x.md", b"drive", "C:\\x.md", False, "absolute path"),
        (b"SIDECAR\\sidecar.yaml", PLANTED, "SIDECAR\\sidecar.yaml", False, "repeats another entry"),
        (b"nu\xfe.md", b"fe", None, False, UTF8),  # both would read "nu\ufffd.md"
        (b"nu\xff.md", b"ff", None, False, UTF8),
        (b"d\xfe/in.md", b"in fe", None, False, UTF8),  # folders alike
        (b"d\xff/in.md", b"in ff", None, False, UTF8),
        (b"Book.final_ast.json", b"{}", None, False, None),  # build outputs: left out by design
        (b"notes/x.base_ast.json", b"{}", "notes/x.base_ast.json", False, None),
    ]

    def test_every_file_is_listed_and_archived_under_a_name_of_its_own_or_named_as_left_out(self):
        s, project = self.server, self.project
        root = project.encode()
        for name, data, _, _, _ in self.CASES:
            write(os.path.join(root, name), data)
        on_disk = {os.path.relpath(os.path.join(folder, f), root): read(os.path.join(folder, f))
                   for folder, _, files in os.walk(root) for f in files}

        status, opened = s.api("/api/project/open", {"project_path": project})
        self.assertEqual(status, 200)
        names = opened["file_names"]
        self.assertEqual(len(names), len(set(names)))
        self.assertFalse([n for n in names if ".." in n.split("/")])  # a backslash never becomes "/"
        for name, data, shown, _, _ in self.CASES:
            if shown is None:
                self.assertNotIn(name.decode(errors="replace"), names, name)
                continue
            self.assertIn(shown, names)
            got = opened["files"][shown]
            self.assertEqual(got["text"].encode() if got["kind"] == "text" else base64.b64decode(got["base64"]), data)
        self.assertEqual(opened["files"]["SIDECAR/sidecar.yaml"]["text"].encode(), on_disk[b"SIDECAR/sidecar.yaml"])
        status, reply = s.api("/api/project/file/read", {"project_path": project, "path": "a\\b.md"})
        self.assertEqual((status, reply["path"], reply["file"]["text"]), (200, "a\\b.md", "ordinary"))

        status, reply = s.api("/api/project/export/archive", {"project_path": project, "filename": "Book.zip"})
        self.assertEqual(status, 200, reply)
        self.assertEqual(list(reply), ["bytes", "filename", "ok", "output_path", "project_path", "skipped"])
        self.assertIs(reply["ok"], True)
        left_out = {name for name, _, _, archived, _ in self.CASES if not archived}
        with zipfile.ZipFile(os.path.join(self.tmp, "Book.zip")) as z:
            self.assertIsNone(z.testzip())
            expected = {n.decode(errors="replace"): data for n, data in on_disk.items() if n not in left_out}
            self.assertEqual(sorted(z.namelist()), sorted(expected))
            for info in z.infolist():
                data = expected[info.filename]
                self.assertEqual((z.read(info), info.CRC), (data, zlib.crc32(data)), info.filename)
            for name in z.namelist():
                parts = name.replace("\\", "/").split("/")
                self.assertFalse(name.startswith(("/", "\\")) or ":" in parts[0] or ".." in parts, name)
            self.assertEqual(len(z.namelist()), len({n.replace("\\", "/") for n in z.namelist()}))

        # Left out: in the order of the scan, paths readable, other bytes as \xNN.
        reported = sorted(((name, reason) for name, _, _, _, reason in self.CASES if reason),
                          key=lambda case: case[0].split(b"/"))
        self.assertEqual(reply["skipped"], [{"path": name.decode(errors="backslashreplace"), "reason": reason}
                                            for name, reason in reported])
        warned = [line for line in s.stderr_lines() if line.startswith("WARN: ZIP entry left out ")]
        self.assertEqual(warned, ['WARN: ZIP entry left out (%s): "%s"'
                                  % (reason, name.replace(b"\\", b"\\\\").decode(errors="backslashreplace"))
                                  for name, reason in reported])


class TemporaryFiles(ServerCase):
    def test_temporary_files_of_killed_writers_are_never_published_and_are_cleaned(self):
        s, project = self.server, self.project
        # A writer killed before its rename leaves its temporary file behind.
        victim = subprocess.Popen(["sleep", "60"])
        victim.kill()
        victim.wait()
        dead, live = ".velloric-%d-1.tmp" % victim.pid, ".velloric-%d-7.tmp" % os.getpid()
        for folder in (project, os.path.join(project, "SIDECAR"), self.tmp):
            write(os.path.join(folder, dead), b"x" * 1000)
            write(os.path.join(folder, live), b"in progress")

        status, opened = s.api("/api/project/open", {"project_path": project})
        self.assertEqual(status, 200)
        self.assertEqual([n for n in opened["file_names"] if ".velloric-" in n], [])
        status, reply = s.api("/api/project/export/archive", {"project_path": project, "filename": "Book.zip"})
        self.assertEqual(status, 200, reply)
        with zipfile.ZipFile(os.path.join(self.tmp, "Book.zip")) as z:
            self.assertEqual([n for n in z.namelist() if ".velloric-" in n], [])
        # The dead writer's files are gone from every folder the server
        # touched; the live one's stay.
        for folder in (project, os.path.join(project, "SIDECAR"), self.tmp):
            self.assertFalse(os.path.exists(os.path.join(folder, dead)), folder)
            self.assertTrue(os.path.exists(os.path.join(folder, live)), folder)

        # The command line cleans the folder of each output it writes.
        out = os.path.join(self.tmp, "out")
        write(os.path.join(out, dead), b"x")
        write(os.path.join(out, live), b"y")
        subprocess.run([VELLORIC, "build", os.path.join(project, "input.vlr"), "-o", os.path.join(out, "page.html")],
                       check=True, capture_output=True)
        self.assertEqual(sorted(os.listdir(out)), sorted([live, "page.html"]))


def main():
    global VELLORIC
    VELLORIC = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)


if __name__ == "__main__":
    main()
