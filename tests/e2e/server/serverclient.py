"""A small client of the local server: starts `velloric serve`, reads the
banner, and sends signed requests (used by the end-to-end tests and the
load benchmark)."""
import base64
import hashlib
import hmac
import http.client
import json
import os
import re
import secrets
import socket
import subprocess
import threading
import time


# The line under the banner of a program built without the Web IDE.
NO_WEBAPP_WARNING = ("WARN: the Web IDE is not built into this velloric; to build it, run in the source folder: "
                     "scripts/build-wasm && cmake --build --preset release")


def banner_lines(port, key_text):
    addr = "127.0.0.1:%d" % port
    return ["Velloric 2026.10.10-820", "",
            "Server:    http://" + addr, "Web IDE:   http://" + addr + "/webapp/",
            "API:       http://" + addr + "/api/version", "Scope:     loopback only (127.0.0.1)", "",
            "API key:   " + key_text,
            "            Paste this key into the WebAPP when prompted.",
            "            The key expires when this server process stops."]


class Server:
    def __init__(self, velloric, cwd, port=0, extra_args=(), deadline_ms=None, merge_stderr=False,
                 max_connections=None):
        env = dict(os.environ)
        if deadline_ms is not None:
            env["VELLORIC_SERVE_DEADLINE_MS"] = str(deadline_ms)
        if max_connections is not None:
            env["VELLORIC_SERVE_MAX_CONNECTIONS"] = str(max_connections)
        self.merge_stderr = merge_stderr
        self.proc = subprocess.Popen(
            [velloric, "serve", "--no-browser", "--port", str(port), *extra_args],
            cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT if merge_stderr else subprocess.PIPE)
        self.banner = []
        for _ in range(10):
            line = self.proc.stdout.readline().decode()
            if not line:
                self.proc.kill()
                out, err = self.proc.communicate()
                raise RuntimeError("server ended early: " + (err if err is not None else out).decode())
            self.banner.append(line.rstrip("\n"))
        # Standard error is read all the time, so a server that warns a lot
        # never blocks on a full pipe.
        self._stderr = []
        self._stderr_reader = threading.Thread(target=self._read_stderr, daemon=True)
        if not merge_stderr:
            self._stderr_reader.start()
        m = re.fullmatch(r"Server:    http://127\.0\.0\.1:(\d+)", self.banner[2])
        self.port = int(m.group(1))
        self.key_text = self.banner[7][len("API key:   "):]
        self.key = base64.urlsafe_b64decode(self.key_text + "=")

    def _read_stderr(self):
        for line in self.proc.stderr:
            self._stderr.append(line.decode(errors="replace"))

    def stderr_lines(self):
        """The lines written to standard error so far."""
        return "".join(self._stderr).splitlines()

    def stop(self):
        """Ends the server; returns what it wrote to stderr (with merge_stderr, the rest of stdout)."""
        self.proc.kill()
        if self.merge_stderr:
            out, _ = self.proc.communicate()
            return out.decode()
        self.proc.wait()
        self._stderr_reader.join()
        self.proc.stdout.close()
        self.proc.stderr.close()
        return "".join(self._stderr)

    def sign(self, method, path, nonce, body=b""):
        route = path.split("?", 1)[0]
        message = "\n".join([method, route, nonce, hashlib.sha256(body).hexdigest()]).encode()
        return hmac.new(self.key, message, hashlib.sha256).hexdigest()

    def request(self, method, path, body=None, signed=True, nonce=None, signature=None, headers=None, timeout=30):
        data = b"" if body is None else (body if isinstance(body, bytes) else json.dumps(body).encode())
        h = dict(headers or {})
        if signed:
            nonce = nonce if nonce is not None else secrets.token_hex(16)
            h["X-Velloric-Nonce"] = nonce.encode()  # UTF-8 on the wire
            h["X-Velloric-Signature"] = signature or self.sign(method, path, nonce, data)
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        conn.request(method, path, body=data if (data or method == "POST") else None, headers=h)
        resp = conn.getresponse()
        raw = resp.read()
        conn.close()
        return resp.status, dict(resp.getheaders()), raw

    def api(self, route, body, **kw):
        status, _, raw = self.request("POST", route, body, **kw)
        return status, json.loads(raw)

    def raw(self, data, read=True, timeout=20):
        """Sends raw bytes; returns what came back before the server closed."""
        s = socket.create_connection(("127.0.0.1", self.port), timeout=timeout)
        try:
            if data:
                s.sendall(data)
            if not read:
                return b""
            out = b""
            while True:
                try:
                    chunk = s.recv(65536)
                except ConnectionResetError:
                    break
                if not chunk:
                    break
                out += chunk
            return out
        finally:
            s.close()
