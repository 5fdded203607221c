"""One process at a time owns a data folder: a start while the previous instance is still
quitting waits for it, and a start that never gets the folder ends with a clear message."""

import http.server
import json
import os
import signal
import subprocess
import threading
import time
import unittest

from desktop import request_close, wait_until, x_windows
from driver import single_instance_owner
from support import BINARY, LoopbackHTTP, ProgramTest

WAIT = 60


class HeldPlatform(LoopbackHTTP):
    """Answers every launcher path at once, except /api/launcher/held, which waits for release()."""

    def __init__(self):
        self.arrived = threading.Event()
        self.released = threading.Event()
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if self.path == "/api/launcher/held":
                    outer.arrived.set()
                    outer.released.wait(WAIT)
                body = json.dumps({}).encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            do_POST = do_GET

            def log_message(self, *args):
                pass

        self.serve(Handler)

    def __exit__(self, *exc):
        self.released.set()
        super().__exit__(*exc)


def until(condition, what, timeout=WAIT):
    deadline = time.time() + timeout
    while not condition():
        if time.time() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


def has_open(pid, path):
    try:
        return any(os.path.realpath(f"/proc/{pid}/fd/{fd}") == path for fd in os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return False


def holds_flock(pid, path):
    """Whether the process holds the flock of the file (by its device and inode)."""
    st = os.stat(path)
    inode = f"{os.major(st.st_dev):02x}:{os.minor(st.st_dev):02x}:{st.st_ino}"
    with open("/proc/locks") as f:
        for line in f:
            fields = line.split()
            if "->" in fields:
                continue  # a waiter, not a holder
            if fields[1] == "FLOCK" and fields[4] == str(pid) and fields[5] == inode:
                return True
    return False


class DataFolder(ProgramTest):
    def plain_start(self, **env):
        """The program as a desktop starts it: no driver, its own output kept."""
        full = dict(os.environ)
        full.update(self.env(**env))
        return subprocess.Popen([BINARY], env=full, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)

    def test_a_start_while_the_first_quits_waits_for_it(self):
        with HeldPlatform() as platform:
            first = self.start(PARLUNE_API=platform.base)
            lock = os.path.realpath(os.path.join(self.data, "parlune.lock"))
            # Work the exit waits for, then the quit: the first instance gives up its bus
            # name and waits for the relay.
            first.execute("window.__shell.invoke('api', {method: 'GET', path: '/api/launcher/held'}); return 1")
            self.assertTrue(platform.arrived.wait(WAIT))
            try:
                first.execute("window.__shell.invoke('app_quit'); return 1")
            except Exception:
                pass  # the page may be gone before the answer
            until(lambda: single_instance_owner() is None, "the first instance to give up its name")
            # Kept in its quit for as long as the test needs: it must still own the folder.
            os.kill(first.pid, signal.SIGSTOP)
            try:
                self.assertTrue(first.running(), "the first instance ended before it could be held in its quit")
                self.assertTrue(holds_flock(first.pid, lock))
                second = self.plain_start(PARLUNE_API=platform.base)
                until(lambda: has_open(second.pid, lock), "the second start to reach the data folder")
                self.assertIsNone(second.poll())
                self.assertFalse(holds_flock(second.pid, lock))
            finally:
                os.kill(first.pid, signal.SIGCONT)
            platform.released.set()
            self.assertTrue(first.wait_exit(WAIT))
            try:
                until(lambda: holds_flock(second.pid, lock), "the second start to own the data folder")
                self.assertIsNone(second.poll())
            finally:
                second.terminate()
                second.communicate(timeout=WAIT)

    def test_a_start_that_never_gets_the_folder_ends_with_a_message_also_in_a_dialog(self):
        self.start()
        message = f"Another Parlune is using the data folder {self.data}; quit it and start again."
        before = set(x_windows())
        for display in (True, False):
            with self.subTest(display=display):
                # Without a session bus there is no hand-over: the start goes on to the data folder.
                env = {"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent"}
                late = self.plain_start(**env) if display else self.plain_start(DISPLAY="", **env)
                if display:
                    # Started from a desktop's menu, nobody reads its standard error.
                    dialog = wait_until(lambda: [w for w in x_windows() if w not in before])
                    self.assertTrue(dialog, "no dialog appeared")
                    self.assertIsNone(late.poll(), "the start ended before the dialog was dismissed")
                    request_close(dialog[0])
                _, err = late.communicate(timeout=WAIT)
                self.assertEqual(late.returncode, 1)
                self.assertEqual(err.splitlines()[-1], message)
        self.assertEqual(set(x_windows()), before)
        self.assertTrue(self.app.running())

    def test_a_lock_file_that_cannot_be_had_ends_the_start(self):
        os.makedirs(self.data)
        lock = os.path.join(self.data, "parlune.lock")
        os.symlink(os.path.join(self.tmp, "elsewhere"), lock)
        late = self.plain_start(DISPLAY="")
        _, err = late.communicate(timeout=WAIT)
        self.assertEqual(late.returncode, 1)
        self.assertEqual(err.splitlines()[-1], f"Cannot lock the data folder with {lock}: it is a symbolic link")
        self.assertFalse(os.path.lexists(os.path.join(self.tmp, "elsewhere")))


if __name__ == "__main__":
    unittest.main()
