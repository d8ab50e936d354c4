"""End-to-end tests of `velloric serve` built without the Web IDE's module:
the unchanged banner with one warning line under it, the page that says how
to build the IDE, and every other route as in a full build.
Usage: server_without_webapp_e2e.py <velloric binary built without the module>"""
import html
import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serverclient import NO_WEBAPP_WARNING, Server, banner_lines  # noqa: E402

VELLORIC = None  # the binary, from the command line
BUILD_COMMAND = "scripts/build-wasm && cmake --build --preset release"


class WithoutWebapp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.server = Server(VELLORIC, cls.tmp.name)

    @classmethod
    def tearDownClass(cls):
        cls.stderr = cls.server.stop()
        cls.tmp.cleanup()
        # One warning line and nothing else, however many requests came.
        assert cls.stderr == NO_WEBAPP_WARNING + "\n", repr(cls.stderr)

    def test_banner_then_one_warning_line_under_it(self):
        self.assertEqual(self.server.banner, banner_lines(self.server.port, self.server.key_text))
        # Both streams on one pipe: the warning comes right after the ten banner lines (it is
        # written before the first connection is accepted, so one answered request means it is there).
        merged = Server(VELLORIC, self.tmp.name, merge_stderr=True)
        try:
            merged.request("GET", "/api/health", signed=False)
        finally:
            rest = merged.stop()
        self.assertEqual(merged.banner, banner_lines(merged.port, merged.key_text))
        self.assertEqual(rest, NO_WEBAPP_WARNING + "\n")

    def test_the_page_says_how_to_build_the_ide(self):
        for path in ("/webapp", "/webapp/", "/webapp/?v=2", "/webapp/index.html", "/webapp/index.html/"):
            with self.subTest(path=path):
                status, headers, body = self.server.request("GET", path, signed=False)
                # 404: the IDE is not there, so a status check must not pass; browsers show the page anyway.
                self.assertEqual(status, 404)
                self.assertEqual(headers["Content-Type"], "text/html; charset=utf-8")
                self.assertEqual(headers["Content-Length"], str(len(body)))
                self.assertEqual(headers["Connection"], "close")
                self.assertEqual(headers["X-Content-Type-Options"], "nosniff")
                self.assertEqual(headers["Cache-Control"], "no-cache")
                page = body.decode("utf-8")
                self.assertTrue(page.startswith("<!doctype html>"), page)
                self.assertIn("<title>Velloric Web IDE not built in</title>", page)
                self.assertIn("<pre>" + html.escape(BUILD_COMMAND) + "</pre>", page)

    def test_other_routes_answer_as_in_a_full_build(self):
        s = self.server
        for path, status, error in (("/webapp/style-0123456789abcdef.css", 404, "web asset not found"),
                                    ("/webapp/INDEX.HTML", 404, "web asset not found"),
                                    ("/webapp/a/../index.html", 400, "invalid web asset path")):
            with self.subTest(path=path):
                got, headers, body = s.request("GET", path, signed=False)
                self.assertEqual((got, headers["Content-Type"]), (status, "application/json; charset=utf-8"))
                self.assertEqual(json.loads(body), {"error": error, "ok": False})
        status, headers, _ = s.request("GET", "/", signed=False)
        self.assertEqual((status, headers["Location"]), (302, "/webapp/"))
        self.assertEqual(s.request("GET", "/api/health", signed=False)[2], b'{"ok":true}')
        self.assertEqual(s.api("/api/fs/list", {"path": ""})[0], 200)


if __name__ == "__main__":
    VELLORIC = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
