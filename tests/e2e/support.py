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


# The folder variables a test gives every process it starts, so that none reaches the folders of
# the user who runs the tests (a Parlune of theirs holds the data folder and its module there).
FOLDERS = {"HOME": "home", "XDG_CONFIG_HOME": "config", "XDG_DATA_HOME": "share", "XDG_CACHE_HOME": "cache",
           "XDG_STATE_HOME": "state"}


def own_folders(root):
    """HOME and the XDG folders below root (made here)."""
    env = {}
    for name, sub in FOLDERS.items():
        env[name] = os.path.join(root, sub)
        os.makedirs(env[name], exist_ok=True)
    return env


def own_environ(test, drop=()):
    """os.environ with folders of the test's own (removed after it), less the names in drop."""
    root = tempfile.mkdtemp(prefix="parlune-e2e-")
    test.addCleanup(shutil.rmtree, root, ignore_errors=True)
    env = {k: v for k, v in os.environ.items() if k != "PARLUNE_LIBRARY_DIR"}
    env.update(own_folders(root))
    env["PARLUNE_DATA_DIR"] = os.path.join(root, "data")
    return {k: v for k, v in env.items() if k not in drop}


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
        env = own_folders(self.tmp)
        env["PARLUNE_DATA_DIR"] = self.data
        env.update(extra)
        return env

    def start(self, **extra):
        self.app = Program(BINARY, env=self.env(**extra))
        self.app.log = self.log
        self.app.start()
        self.app.wait_for_page()
        return self.app
