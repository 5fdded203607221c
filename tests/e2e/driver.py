"""End-to-end helper: drives the built program through WebKitWebDriver.

Standard library only. Other tests import it:

    from driver import Program

    with Program(binary, env={"PARLUNE_DATA_DIR": tmp}) as app:
        app.wait_for_page()                       # the page has loaded and __shell exists
        app.execute("return document.title")      # a script in the page, its result
        app.invoke("settings_get")                # window.__shell.invoke -> {"ok": value} / {"err": text}
        app.screenshot("shot.png")                # PNG of the web view
        app.window_rect()                         # {"x", "y", "width", "height"}
        app.running(), app.wait_exit()            # the program's process (app.pid)
        app.switch_to("player")                   # another window of the session, by __shell.label

Program starts WebKitWebDriver on a free loopback port, opens a session whose browser is
the program (started by the driver with --automation), and deletes the session on exit,
which closes the program's windows. Every wait has a timeout.

The display and the session bus come from the caller: run the test under
scripts/with-display.sh (its own Xvfb that never resets, and a D-Bus session).
"""

import base64
import json
import os
import re
import socket
import subprocess
import time
import urllib.error
import urllib.request

# How long a wait for what must come may last: far beyond any run on a loaded machine and
# short of ctest's limit, so that a hang fails with its own message.
HANG_GUARD = 120


class WebDriverError(RuntimeError):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def single_instance_owner(name="com.parlune.app.SingleInstance"):
    """The process id owning the program's single-instance bus name, or None."""
    try:
        # The bus itself always answers: a late answer on a loaded machine is no "no owner".
        out = subprocess.run(["gdbus", "call", "--session", "--timeout", str(HANG_GUARD), "--dest",
                              "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method",
                              "org.freedesktop.DBus.GetConnectionUnixProcessID", name],
                             capture_output=True, text=True, timeout=HANG_GUARD + 10)
    except (OSError, subprocess.TimeoutExpired):
        return None
    found = re.search(r"uint32 (\d+)", out.stdout) if out.returncode == 0 else None
    return int(found.group(1)) if found else None


def display_answers(env):
    """Whether the X display of env accepts a client now."""
    try:
        return subprocess.run(["xdpyinfo"], env=env, capture_output=True, timeout=10).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


class Program:
    def __init__(self, binary, env=None, args=(), timeout=HANG_GUARD, cwd=None):
        self.binary = os.path.abspath(binary)
        self.env = dict(os.environ)
        self.env.update(env or {})
        self.args = list(args)
        self.cwd = cwd  # the driver's working folder, and so the program's
        self.timeout = timeout
        self.driver = None
        self.session = None
        self.base = None
        self.log = None  # a file object for the driver's and the program's output
        self.pid = None  # the program's process id, once the session is open

    # --- session -----------------------------------------------------------------

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        # The free port is free when asked, not necessarily when the driver binds it (another
        # module may take it in between): a driver that ends at once gets another port.
        for attempt in range(3):
            port = free_port()
            self.base = f"http://127.0.0.1:{port}"
            self.driver = subprocess.Popen(
                ["WebKitWebDriver", f"--port={port}"],
                env=self.env,
                cwd=self.cwd,
                stdout=self.log,
                stderr=self.log,
            )
            if self._driver_answers() and self.driver.poll() is None:
                break
            if self.driver.poll() is None or attempt == 2:
                raise WebDriverError("WebKitWebDriver did not start")
        caps = {
            "capabilities": {
                "alwaysMatch": {
                    "webkitgtk:browserOptions": {"binary": self.binary, "args": ["--automation"] + self.args},
                    # An async script may last as long as any other wait (the driver's own is 30 s).
                    "timeouts": {"script": HANG_GUARD * 1000},
                }
            }
        }
        try:
            value = self._request("POST", "/session", caps)
        except WebDriverError as err:
            raise WebDriverError(f"{err}{self._display_diagnosis()}") from None
        self.session = value["sessionId"]
        self.pid = self._program_pid()

    def _driver_answers(self):
        deadline = time.time() + self.timeout
        while True:
            try:
                self._request("GET", "/status")
                return True
            except (OSError, WebDriverError):
                if time.time() > deadline or self.driver.poll() is not None:
                    return False
                time.sleep(0.05)

    def _display_diagnosis(self):
        """Tells a start that failed for display reasons from any other failure."""
        try:
            with open(self.log.name, errors="replace") as f:
                output = f.read()
        except (AttributeError, TypeError, OSError):
            return ""
        if "Failed to initialize gtk backend!" not in output:
            return ""
        display = self.env.get("DISPLAY", "(none)")
        state = "which answers now" if display_answers(self.env) else "which does not answer"
        return f"; the program could not open the X display {display}, {state}"

    def _program_pid(self):
        """The program's process: the driver's child (the driver starts it)."""
        try:
            with open(f"/proc/{self.driver.pid}/task/{self.driver.pid}/children") as f:
                children = [int(p) for p in f.read().split()]
        except OSError:
            return None
        return children[0] if children else None

    def running(self):
        """Whether the program's process is still there (not yet reaped counts as gone)."""
        if not self.pid:
            return False
        try:
            with open(f"/proc/{self.pid}/stat") as f:
                return f.read().rsplit(")", 1)[1].split()[0] != "Z"
        except OSError:
            return False

    def wait_exit(self, timeout=None):
        """Waits until the program has ended; answers whether it did."""
        deadline = time.time() + (timeout or self.timeout)
        while self.running():
            if time.time() > deadline:
                return False
            time.sleep(0.05)
        return True

    def stop(self):
        try:
            if self.session:
                self._request("DELETE", f"/session/{self.session}")
                # Closing the session closes the windows; the next test must not meet them.
                self.wait_exit()
        except (OSError, WebDriverError):
            pass
        finally:
            self.session = None
            if self.driver:
                self.driver.terminate()
                try:
                    self.driver.wait(10)
                except subprocess.TimeoutExpired:
                    self.driver.kill()
                self.driver = None
                self._wait_for_exit()

    def _wait_for_exit(self, timeout=10):
        """The next program of the same session bus would hand over to this one while it
        still owns the single-instance name: wait until it is gone (kill it after the
        timeout)."""
        deadline = time.time() + timeout
        while True:
            pid = single_instance_owner()
            if pid is None:
                return
            if time.time() > deadline:
                try:
                    os.kill(pid, 9)
                except OSError:
                    pass
                deadline = time.time() + timeout
            time.sleep(0.05)

    def _request(self, method, path, body=None, timeout=None):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(self.base + path, data=data, method=method)
        req.add_header("Content-Type", "application/json")
        try:
            with urllib.request.urlopen(req, timeout=timeout or self.timeout) as resp:
                payload = json.loads(resp.read() or b"null")
        except urllib.error.HTTPError as err:
            try:
                payload = json.loads(err.read())
            except ValueError:
                raise WebDriverError(f"{method} {path}: HTTP {err.code}")
            raise WebDriverError(f"{method} {path}: {payload.get('value')}")
        return payload.get("value") if isinstance(payload, dict) else payload

    def _session(self, method, path, body=None, timeout=None):
        return self._request(method, f"/session/{self.session}{path}", body, timeout)

    # --- the page ----------------------------------------------------------------

    def execute(self, script, *args):
        """Runs a function body in the page (like a WebDriver sync script) and answers its return value."""
        return self._session("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args, timeout=None):
        """Runs a function body whose last argument is the callback that answers."""
        return self._session("POST", "/execute/async", {"script": script, "args": list(args)}, timeout)

    def invoke(self, command, args=None, timeout=None):
        """Calls window.__shell.invoke; answers {"ok": value} or {"err": text}."""
        return self.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.__shell.invoke(arguments[0], arguments[1]).then("
            "  (v) => done({ok: v === undefined ? null : v}), (e) => done({err: String(e)}));",
            command,
            {} if args is None else args,
            timeout=timeout,
        )

    def wait_for(self, script, *args, timeout=None):
        """Polls a script until it answers a truthy value; answers that value."""
        return self._poll(lambda: self.execute(script, *args), timeout, f"timed out waiting for: {script}")

    def _poll(self, attempt, timeout, failure):
        deadline = time.time() + (timeout or self.timeout)
        while True:
            try:
                value = attempt()
                if value:
                    return value
            except WebDriverError:
                pass
            if time.time() > deadline:
                raise WebDriverError(failure)
            time.sleep(0.05)

    def wait_for_page(self, timeout=None):
        return self.wait_for(
            "return document.readyState === 'complete' && !!window.__shell && window.__shell.label", timeout=timeout
        )

    def navigate(self, url):
        return self._session("POST", "/url", {"url": url})

    # --- windows -----------------------------------------------------------------

    def screenshot(self, path):
        png = base64.b64decode(self._session("GET", "/screenshot"))
        with open(path, "wb") as f:
            f.write(png)
        return path

    def window_rect(self):
        return self._session("GET", "/window/rect")

    def set_window_rect(self, **rect):
        return self._session("POST", "/window/rect", rect)

    def window_handles(self):
        return self._session("GET", "/window/handles")

    def switch_to(self, label, timeout=None):
        """Switches the session to the window whose page has the given __shell label."""

        def attempt():
            for handle in self.window_handles():
                self._session("POST", "/window", {"handle": handle})
                if self.execute("return window.__shell && window.__shell.label") == label:
                    return handle
            return None

        return self._poll(attempt, timeout, f"no window {label}")
