"""Shared pieces of the window tests: the program under test, temporary folders and a
loopback HTTP server that counts what it receives."""

import http.server
import os
import shutil
import tempfile
import threading
import unittest

from driver import Program

BINARY = os.environ.get("PARLUNE_BINARY", "")
DIST_DIR = os.environ.get("PARLUNE_DIST_DIR", "")
ARTIFACTS = os.environ.get("PARLUNE_ARTIFACTS", tempfile.gettempdir())


class LoopbackHTTP:
    """An HTTP server on 127.0.0.1 (port chosen by the OS) that serves while the with-block runs."""

    def serve(self, handler):
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.port = self.httpd.server_address[1]
        self.base = f"http://127.0.0.1:{self.port}"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.httpd.shutdown()
        self.httpd.server_close()


class Server(LoopbackHTTP):
    """HTTP on 127.0.0.1 (port chosen by the OS): GET /{name} answers pages[name]."""

    def __init__(self, pages):
        self.pages = pages
        self.requests = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                outer.requests.append(self.path)
                body = outer.pages.get(self.path.lstrip("/").split("?")[0])
                if body is None:
                    self.send_response(404)
                    self.end_headers()
                    return
                data = body.replace("{PORT}", str(outer.port)).encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        self.serve(Handler)


class ProgramTest(unittest.TestCase):
    """A fresh data folder and home per test; self.start() opens the program."""

    def setUp(self):
        if not BINARY:
            self.skipTest("PARLUNE_BINARY is not set")
        self.tmp = tempfile.mkdtemp(prefix="parlune-e2e-")
        self.home = os.path.join(self.tmp, "home")
        self.data = os.path.join(self.tmp, "data")
        os.makedirs(self.home)
        self.log = open(os.path.join(self.tmp, "program.log"), "w")
        self.app = None

    def tearDown(self):
        if self.app:
            self.app.stop()
        self.log.close()
        result = self._outcome.result
        if any(test is self for test, _ in result.failures + result.errors):
            with open(self.log.name, errors="replace") as f:
                print(f"--- program output of {self.id()} (kept in {self.tmp}):\n{f.read()[-4000:]}")
        else:
            shutil.rmtree(self.tmp, ignore_errors=True)

    def env(self, **extra):
        env = {"HOME": self.home, "PARLUNE_DATA_DIR": self.data, "XDG_CONFIG_HOME": os.path.join(self.tmp, "config")}
        env.update(extra)
        return env

    def start(self, **extra):
        self.app = Program(BINARY, env=self.env(**extra))
        self.app.log = self.log
        self.app.start()
        self.app.wait_for_page()
        return self.app
