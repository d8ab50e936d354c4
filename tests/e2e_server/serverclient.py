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


class Server:
    def __init__(self, velloric, cwd, port=0, extra_args=(), deadline_ms=None):
        env = dict(os.environ)
        if deadline_ms is not None:
            env["VELLORIC_SERVE_DEADLINE_MS"] = str(deadline_ms)
        self.proc = subprocess.Popen(
            [velloric, "serve", "--no-browser", "--port", str(port), *extra_args],
            cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.banner = []
        for _ in range(10):
            line = self.proc.stdout.readline().decode()
            if not line:
                raise RuntimeError("server ended early: " + self.proc.stderr.read().decode())
            self.banner.append(line.rstrip("\n"))
        # Standard error is read all the time, so a server that warns a lot
        # never blocks on a full pipe.
        self._stderr = []
        self._stderr_reader = threading.Thread(target=self._read_stderr, daemon=True)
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
        self.proc.kill()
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
