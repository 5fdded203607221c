"""The main window's start-up sequence and install events in the real program, seen from a
stand-in platform and from the page: settings and installed games are applied before the
profile is answered, running games are asked for after it, the first presence comes about
1.5 s after the sequence ends, and an install's progress events reach the page's install
state (shown by the game screen's progress bar)."""

import http.server
import json
import os
import threading
import time
import unittest

from support import ProgramTest
from devplatform import DEMO_GAMES, DEVPLATFORM, DevPlatform
from test_frame import SLUG
from driver import HANG_GUARD

FIRST_HEARTBEAT = 1.5
HOLD = 3.0  # how long the profile is held back: longer than the first heartbeat's delay
PROFILE = {"username": "ada", "displayName": "Ada", "unread": 0}
TOKEN = "plt_e2e-startup"


class HeldPlatform:
    """The launcher API on 127.0.0.1. GET /api/launcher/me waits until release() is called;
    every request is recorded with the time it arrived and its authorization header."""

    def __init__(self):
        self.received = []
        self.lock = threading.Lock()
        self.profile_gate = threading.Event()
        self.released_at = None
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def answer(self, body):
                data = json.dumps(body).encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def record(self, body=None):
                with outer.lock:
                    outer.received.append((self.command, self.path.split("?")[0], body, time.monotonic(),
                                           self.headers.get("Authorization")))

            def do_GET(self):
                self.record()
                if self.path.split("?")[0] == "/api/launcher/me":
                    outer.profile_gate.wait(30)
                    self.answer(PROFILE)
                else:
                    self.answer({})

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length).decode() if length else ""
                self.record(json.loads(body) if body else None)
                if self.path.endswith("/session"):
                    self.answer({"token": "tok-1", "apiKey": "key-1", "username": "ada"})
                elif self.path == "/api/launcher/presence":
                    self.answer({"unread": 0})
                else:
                    self.answer({})

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.base = f"http://127.0.0.1:{self.httpd.server_address[1]}"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.profile_gate.set()
        self.httpd.shutdown()
        self.httpd.server_close()

    def hold(self):
        self.profile_gate.clear()

    def release(self):
        self.released_at = time.monotonic()
        self.profile_gate.set()

    def requests(self, method, path):
        with self.lock:
            return [r for r in self.received if r[0] == method and r[1] == path]

    def wait(self, method, path, count=1, timeout=HANG_GUARD):
        deadline = time.time() + timeout
        while len(self.requests(method, path)) < count and time.time() < deadline:
            time.sleep(0.05)
        found = self.requests(method, path)
        if len(found) < count:
            raise AssertionError(f"{method} {path}: {len(found)} of {count} requests; received {self.received}")
        return found


# A game that runs until the test lets it go (at most a minute).
GAME = """#!/bin/sh
i=0
while [ ! -e "{stop}" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
"""


class Startup(ProgramTest):
    stop_file = None

    def tearDown(self):
        if self.stop_file:
            open(self.stop_file, "w").close()  # lets a launched game end
        super().tearDown()

    def prepare(self):
        """A data folder with settings (Czech, reduced motion), one installed game and a token."""
        os.makedirs(self.data)
        game_dir = os.path.join(self.tmp, "games", "doom")
        os.makedirs(game_dir)
        self.stop_file = os.path.join(self.tmp, "stop")
        exe = os.path.join(game_dir, "start.sh")
        with open(exe, "w") as f:
            f.write(GAME.format(stop=self.stop_file))
        os.chmod(exe, 0o755)
        record = {"gameId": "g-1", "slug": "doom", "title": "Doom Classic", "version": "1", "buildId": "b",
                  "platform": "LINUX", "dir": game_dir, "exe": "start.sh", "sizeBytes": 0, "installedAt": 1,
                  "playtimeSeconds": 0, "lastPlayedAt": 0, "pendingPlaytime": 0, "coverUrl": None,
                  "coverGradient": "", "glyph": "D"}
        settings = {"libraryDir": os.path.join(self.tmp, "library"), "lang": "cz", "closeToTray": False,
                    "reduceMotion": True, "autoUpdateGames": False}
        for name, value in [("installed.json", {"doom": record}), ("settings.json", settings)]:
            with open(os.path.join(self.data, name), "w") as f:
                json.dump(value, f)
        with open(os.path.join(self.data, "token"), "w") as f:
            f.write(TOKEN)

    def assert_state_while_profile_is_held(self, platform, app, running_dot, presences=0):
        """The profile has been asked for once and is held: what the page must have done by now,
        and what it must not do before the profile arrives."""
        asked = platform.wait("GET", "/api/launcher/me")[-1]
        self.assertEqual(asked[4], f"Bearer {TOKEN}")
        # Settings and the installed list are in place while the profile is still out.
        app.wait_for("return document.documentElement.classList.contains('reduce-motion')")
        app.wait_for("return [...document.querySelectorAll('.sidebar__label')]"
                     ".some((el) => el.textContent.trim() === 'Obchod')")
        app.wait_for("return [...document.querySelectorAll('.sidebar__game')]"
                     ".some((el) => el.textContent.includes('Doom Classic'))")
        # Nothing after the profile happens while it is held: no presence, no running games asked for.
        time.sleep(max(0.0, asked[3] + HOLD - time.monotonic()))
        self.assertEqual(platform.requests("POST", "/api/launcher/presence")[presences:], [])
        self.assertEqual(app.execute("return document.querySelectorAll('.sidebar__dot').length"), 0)
        platform.release()
        if running_dot:
            app.wait_for("return document.querySelectorAll('.sidebar__dot').length === 1")

    def assert_first_presence(self, platform, count, playing):
        presence = platform.wait("POST", "/api/launcher/presence", count)[count - 1]
        self.assertEqual(presence[2], {"playingGameId": playing})
        self.assertEqual(presence[4], f"Bearer {TOKEN}")
        # Not before its delay; how soon after it is the fake clock's to check, not a loaded machine's.
        delay = presence[3] - platform.released_at
        self.assertGreaterEqual(delay, FIRST_HEARTBEAT - 0.05, "the first presence waits 1.5 s after start-up")

    def test_signed_in_start_up_order_and_first_presence(self):
        self.prepare()
        with HeldPlatform() as platform:
            platform.hold()
            app = self.start(PARLUNE_API=platform.base)
            self.assert_state_while_profile_is_held(platform, app, running_dot=False)
            self.assert_first_presence(platform, 1, None)
            self.assertEqual(len(platform.requests("GET", "/api/launcher/me")), 1)

            # Start the page again while a game runs: the running games are asked for only
            # after the profile, and the first presence names the game.
            self.assertEqual(app.invoke("launch", {"slug": "doom"}), {"ok": None})
            self.assertEqual(app.invoke("running"), {"ok": ["doom"]})
            # The game's start sends a presence of its own; count it before the page starts again.
            platform.wait("POST", "/api/launcher/presence", 2)
            presences = len(platform.requests("POST", "/api/launcher/presence"))
            platform.hold()
            app.execute("setTimeout(() => location.reload(), 0)")
            platform.wait("GET", "/api/launcher/me", 2)
            app.wait_for_page()
            self.assert_state_while_profile_is_held(platform, app, running_dot=True, presences=presences)
            self.assert_first_presence(platform, presences + 1, "g-1")

    def test_signed_out_start_up_asks_for_no_profile_and_sends_no_presence(self):
        os.makedirs(self.data)
        with HeldPlatform() as platform:
            platform.release()
            app = self.start(PARLUNE_API=platform.base)
            app.wait_for("return [...document.querySelectorAll('.sidebar__label')]"
                         ".some((el) => el.textContent.trim() === 'Store')")
            self.assertEqual(app.invoke("auth_status"), {"ok": False})
            time.sleep(FIRST_HEARTBEAT + 1.5)  # the first presence would have been sent by now
            self.assertEqual(platform.requests("GET", "/api/launcher/me"), [])
            self.assertEqual(platform.requests("POST", "/api/launcher/presence"), [])


@unittest.skipUnless(DEVPLATFORM and DEMO_GAMES, "PARLUNE_DEVPLATFORM or PARLUNE_DEMO_GAMES is not set")
class InstallEvents(ProgramTest):
    def test_install_events_reach_the_page_state(self):
        library = os.path.join(self.tmp, "library")
        with DevPlatform(self.log) as platform:
            # Slow enough that the job lasts a few seconds.
            app = self.start(PARLUNE_API=platform.base, PARLUNE_LIBRARY_DIR=library, PARLUNE_DL_THROTTLE="150")
            app.execute(f"location.hash = '#/game/{SLUG}'")
            app.wait_for("return !!document.querySelector('.install__btn--install')")
            # Our own listener records the events; a sampler records the phases the bar shows.
            app.execute_async(
                """const done = arguments[0]; window.__events = []; window.__bar = [];
                setInterval(() => {
                  const bar = document.querySelector('.game-hero__actions .install__bar');
                  const phase = bar && [...bar.classList].find((c) => c.startsWith('install__bar--'));
                  if (phase && window.__bar[window.__bar.length - 1] !== phase) window.__bar.push(phase);
                }, 20);
                window.__shell.listen('install-progress', (e) => window.__events.push(e.payload)).then(() => done(true));"""
            )
            # Straight to the native side, so the page's own "queued" is never set: all the page
            # shows of the job comes from its events.
            self.assertEqual(app.invoke("install", {"slug": SLUG, "meta": None}), {"ok": None})
            app.wait_for("return window.__events.some((p) => p.phase === 'done')")
            app.wait_for("return !!document.querySelector('.install__btn--play')")
            events = app.execute("return window.__events")
            bar = [c.removeprefix("install__bar--") for c in app.execute("return window.__bar")]
            self.assertTrue(bar, "the progress bar showed the job")
            phases = [p["phase"] for p in events]
            self.assertTrue(set(bar) <= set(phases), f"bar {bar}, events {phases}")
            self.assertTrue(all(p["slug"] == SLUG for p in events))
            self.assertEqual(phases[-1], "done")


if __name__ == "__main__":
    unittest.main()
