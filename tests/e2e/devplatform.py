"""The development platform and real-input helpers shared by the screen journeys."""

import os
import shutil
import subprocess
import tempfile
import time

from driver import HANG_GUARD
from support import ARTIFACTS, ProgramTest

DEVPLATFORM = os.environ.get("PARLUNE_DEVPLATFORM", "")
DEMO_GAMES = os.environ.get("PARLUNE_DEMO_GAMES", "")
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


class DevPlatform:
    """tools/devplatform on a free loopback port, with the packed demo builds."""

    def __init__(self, log, args=()):
        self.log = log
        self.args = list(args)
        self.proc = None
        self.base = None

    def __enter__(self):
        folder = tempfile.mkdtemp(prefix="parlune-devplatform-")
        port_file = os.path.join(folder, "port")
        try:
            self.proc = subprocess.Popen([DEVPLATFORM, "--games", DEMO_GAMES, "--port-file", port_file] + self.args,
                                         stdout=self.log, stderr=self.log)
            deadline = time.time() + HANG_GUARD
            while not os.path.exists(port_file):
                if time.time() > deadline or self.proc.poll() is not None:
                    raise RuntimeError("the development platform did not start")
                time.sleep(0.05)
            with open(port_file) as f:
                self.base = f"http://127.0.0.1:{f.read().strip()}"
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        return self

    def __exit__(self, *exc):
        if self.proc:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()


class ScreenTest(ProgramTest):
    """A journey through the screens against the development platform, by real pointer input;
    screenshots of the steps go to the artefacts folder `shots_name`."""

    shots_name = "screens"

    def setUp(self):
        super().setUp()
        if not DEVPLATFORM or not DEMO_GAMES:
            self.skipTest("PARLUNE_DEVPLATFORM or PARLUNE_DEMO_GAMES is not set")
        self.shots = os.path.join(ARTIFACTS, self.shots_name)
        os.makedirs(self.shots, exist_ok=True)

    def element(self, css, timeout=None):
        """The first element matching css once it is there and visible."""
        self.app.wait_for(
            "const el = document.querySelector(arguments[0]);"
            "return !!el && el.getClientRects().length > 0;", css, timeout=timeout)
        found = self.app._session("POST", "/element", {"using": "css selector", "value": css})
        if not isinstance(found, dict) or ELEMENT not in found:
            raise AssertionError(f"no element reference for {css}: {found!r}")
        return found[ELEMENT]

    def click(self, css, timeout=None):
        self.app._session("POST", f"/element/{self.element(css, timeout)}/click", {})

    def double_click(self, css):
        # The desktop makes a double click of two presses only within its double-click time;
        # on a loaded machine the driver's two presses can arrive further apart. Such a pair is
        # two clicks, not a double click of the page's: press again until one arrives.
        self.app.execute(
            "if (window.__e2eDoubleClicks === undefined)"
            "  document.addEventListener('dblclick', () => window.__e2eDoubleClicks++, true);"
            "window.__e2eDoubleClicks = 0;")
        press = [{"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]
        for _ in range(3):
            origin = {ELEMENT: self.element(css)}
            self.app._session("POST", "/actions", {"actions": [{
                "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
                "actions": [{"type": "pointerMove", "origin": origin, "x": 0, "y": 0}] + press + press,
            }]})
            self.app._session("DELETE", "/actions")
            if self.app.execute("return window.__e2eDoubleClicks") > 0:
                return
        raise AssertionError(f"the desktop delivered no double click on {css}")

    def text(self, css, timeout=None):
        return self.app.wait_for(
            "const el = document.querySelector(arguments[0]); return el && el.textContent.trim();", css,
            timeout=timeout)

    def wait_text(self, css, want, timeout=None):
        return self.app.wait_for(
            "return [...document.querySelectorAll(arguments[0])].some((el) => el.textContent.includes(arguments[1]));",
            css, want, timeout=timeout)

    def wait_gone(self, css, timeout=None):
        return self.app.wait_for("return !document.querySelector(arguments[0])", css, timeout=timeout)

    def shot(self, name):
        self.app.screenshot(os.path.join(self.shots, f"{name}.png"))
