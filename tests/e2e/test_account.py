"""The account journey in the real program, against the development platform: sign in with
the device code from "/login", see the user button and its unread badge, open friends (the
badge goes to 0), change the settings (stored in settings.json) and sign out; and a throttled
download paused and resumed on the downloads screen. Real pointer
input wherever the screen can be driven; the folder dialog can't, so the library folder goes
through settings_set as the folder screen sends it."""

import http.client
import http.server
import io
import json
import os
import re
import tarfile
import threading
import time
from urllib.parse import urlsplit

from devplatform import DevPlatform, ScreenTest
from driver import HANG_GUARD
from support import LoopbackHTTP

SLOW = "slow-signal"
BUILD_BYTES = 600_000
THROTTLE = 30_000  # bytes a second: the build takes some 20 s, time enough to pause it


def slow_game(folder):
    """A game folder for the platform whose build is big enough to pause halfway: random bytes
    (which gzip can't shrink) next to the launch script."""
    game = os.path.join(folder, SLOW)
    os.makedirs(game)
    with tarfile.open(os.path.join(game, f"{SLOW}-1.0.tar.gz"), "w:gz") as tar:
        for name, data, mode in (("run.sh", b"#!/bin/sh\nexit 0\n", 0o755), ("data.bin", os.urandom(BUILD_BYTES), 0o644)):
            info = tarfile.TarInfo(name)
            info.size, info.mode = len(data), mode
            tar.addfile(info, io.BytesIO(data))
    with open(os.path.join(game, "manifest.json"), "w") as f:
        json.dump({"launch": "run.sh", "version": "1.0"}, f)
    with open(os.path.join(game, "game.json"), "w") as f:
        json.dump({"title": "Slow Signal"}, f)
    return game


class HeldBuild(LoopbackHTTP):
    """In front of the platform: passes every exchange on (the platform's own address in its
    answers becomes this one's), and holds the build of the slug at each of the byte offsets
    `holds` until the test lets it go on, so that no download ends before the test has seen it."""

    def __init__(self, upstream, slug, holds):
        self.upstream = upstream
        self.holds = [(offset, threading.Event()) for offset in holds]
        outer = self
        up = urlsplit(upstream)

        class Handler(http.server.BaseHTTPRequestHandler):
            def relay(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else None
                headers = {k: v for k, v in self.headers.items()
                           if k.lower() not in ("host", "connection", "accept-encoding")}
                conn = http.client.HTTPConnection(up.hostname, up.port, timeout=HANG_GUARD)
                conn.request(self.command, self.path, body=body, headers=headers)
                answer = conn.getresponse()
                build = f"/files/{slug}/" in self.path
                data = b"" if build else answer.read().replace(outer.upstream.encode(), outer.base.encode())
                self.send_response(answer.status)
                for k, v in answer.getheaders():
                    if k.lower() not in ("content-length", "connection", "transfer-encoding", "date", "server"):
                        self.send_header(k, v)
                self.send_header("Content-Length", answer.getheader("Content-Length") if build else str(len(data)))
                self.end_headers()
                if not build:
                    self.wfile.write(data)
                    return
                at = int((re.match(r"bytes=(\d+)-", self.headers.get("Range", "")) or [0, 0])[1])
                try:
                    while chunk := answer.read(4096):
                        for offset, released in outer.holds:
                            if at < offset <= at + len(chunk):
                                self.wfile.write(chunk[:offset - at])
                                self.wfile.flush()
                                released.wait(HANG_GUARD)
                                chunk, at = chunk[offset - at:], offset
                        self.wfile.write(chunk)
                        at += len(chunk)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # a pause ends the exchange

            do_GET = do_POST = do_PUT = do_DELETE = relay

            def log_message(self, *args):
                pass

        self.serve(Handler)

    def release(self, n):
        self.holds[n][1].set()


class Account(ScreenTest):
    shots_name = "account"

    def settings_file(self):
        with open(os.path.join(self.data, "settings.json")) as f:
            return json.load(f)

    def wait_setting(self, key, want):
        """Polls settings.json until key holds want (the page saves after the click's answer)."""
        def attempt():
            try:
                return self.settings_file().get(key) == want
            except (OSError, ValueError):
                return False
        self.app._poll(attempt, None, f"settings.json never had {key} = {want!r}")

    def test_sign_in_friends_settings_sign_out(self):
        token = os.path.join(self.data, "token")
        with DevPlatform(self.log, ["--polls", "2"]) as platform:
            app = self.start(PARLUNE_API=platform.base, PARLUNE_NO_BROWSER="1")
            app.set_window_rect(width=1400, height=900)

            # Signed out: the title bar offers the sign-in, which shows a device code.
            self.click(".titlebar__signin")
            app.wait_for("return location.hash === '#/login'")
            code = self.text(".login__code:not(.login__code--placeholder)")
            self.assertRegex(code, r"^[0-9A-F]+-[0-9A-F]+$")
            self.shot("1-login")

            # The platform confirms after two pending polls: the user button, then the library.
            self.wait_text(".titlebar__user .titlebar__name", "Demo Player")
            app.wait_for("return location.hash === '#/library'")
            self.assertIsNone(app.execute("return document.querySelector('.titlebar__signin')"))
            self.assertTrue(os.path.isfile(token))
            # One notification of the seed is unread: both badges count it.
            self.assertEqual(self.text(".titlebar__user .badge"), "1")
            self.assertEqual(self.text('.sidebar__link[href="#/friends"] .badge'), "1")
            self.shot("2-signed-in")

            # The user button opens friends, which lists the notifications and marks them read.
            self.click(".titlebar__user")
            app.wait_for("return location.hash === '#/friends'")
            self.wait_text(".notification--unread .notification__strong", "Grace")
            self.wait_text(".panel--friends .person__name", "Ada")
            self.wait_gone(".titlebar__user .badge")
            self.wait_gone('.sidebar__link[href="#/friends"] .badge')
            self.shot("3-friends")

            # Settings: the account card, and close-to-tray by its switch, each way.
            self.click('.sidebar__link[href="#/settings"]')
            self.wait_text(".account__name", "Demo Player")
            switch = '.switch[data-key="closeToTray"]'
            self.assertEqual(app.execute("return document.querySelector(arguments[0]).getAttribute('aria-checked')",
                                         switch), "false")
            self.click(switch)
            self.element(switch + ".switch--on")
            self.wait_setting("closeToTray", True)
            self.shot("4-close-to-tray")
            self.click(switch)
            app.wait_for("return !document.querySelector(arguments[0]).classList.contains('switch--on')", switch)
            self.wait_setting("closeToTray", False)
            self.click(switch)
            self.wait_setting("closeToTray", True)

            # The library folder, as the folder screen saves a chosen folder: the current
            # settings with the new folder laid over them. The folder is made, the rest kept.
            current = app.invoke("settings_get")["ok"]
            chosen = os.path.join(self.tmp, "games here")
            stored = app.invoke("settings_set", {"settings": {**current, "libraryDir": chosen}})
            self.assertEqual(stored.get("ok", {}).get("libraryDir"), chosen, stored)
            self.wait_setting("libraryDir", chosen)
            self.assertTrue(os.path.isdir(chosen))
            self.assertEqual(self.settings_file()["closeToTray"], True)

            # An empty folder is refused and changes nothing on disk.
            refused = app.invoke("settings_set", {"settings": {**current, "libraryDir": "  "}})
            self.assertEqual(refused, {"err": "Library folder can’t be empty"})
            self.assertEqual(self.settings_file()["libraryDir"], chosen)

            # Sign out from the account card: the sign-in button again, on the store, no token.
            self.click(".panel--account .account__user .btn--quiet")
            self.element(".titlebar__signin")
            app.wait_for("return location.hash === '#/store'")
            self.assertIsNone(app.execute("return document.querySelector('.titlebar__user')"))
            self.assertFalse(os.path.exists(token))
            self.assertEqual(self.settings_file()["libraryDir"], chosen)
            self.shot("5-signed-out")

    def test_pause_and_resume_a_throttled_download(self):
        library = os.path.join(self.tmp, "library")
        games = os.path.join(self.tmp, "games")
        slow_game(games)
        build = os.path.getsize(os.path.join(games, SLOW, f"{SLOW}-1.0.tar.gz"))
        with DevPlatform(self.log, ["--games", games]) as platform, \
                HeldBuild(platform.base, SLOW, [build // 4, build // 2, build * 3 // 4]) as held:
            app = self.start(PARLUNE_API=held.base, PARLUNE_LIBRARY_DIR=library,
                             PARLUNE_DL_THROTTLE=str(THROTTLE))
            app.set_window_rect(width=1400, height=900)
            self.element(".hero__title")
            app.execute(f"location.hash = '#/game/{SLOW}'")
            self.assertEqual(self.text(".game-hero__title"), "Slow Signal")
            self.click(".install__btn--install")

            # On the downloads screen the row counts up, with its pause button.
            self.click('.sidebar__link[href="#/downloads"]')
            # Not installed yet: the row names the game by the title its page showed.
            self.wait_text(".dl-row__title", "Slow Signal")
            self.wait_text(".dl-row__status", "Downloading")
            action = ".dl-row__buttons .btn:not(.btn--quiet)"
            self.wait_text(action, "Pause")
            self.shot("6-downloading")
            # Paused while it flows; held again halfway should the click come late.
            held.release(0)
            self.click(action)

            # Paused: the grey bar and the resume button, and the count stands still.
            self.element(".bar__fill--paused")
            self.wait_text(action, "Resume")
            paused = self.text(".dl-row__status")
            self.assertTrue(paused.startswith("Paused"), paused)
            self.shot("7-paused")
            held.release(1)  # a paused download takes nothing more, however long it may
            time.sleep(2)
            self.assertEqual(self.text(".dl-row__status"), paused)
            self.assertFalse(os.path.exists(os.path.join(library, SLOW, "data.bin")))

            # Resumed: it runs on from where it stopped and installs the whole build.
            self.click(action)
            self.wait_text(".dl-row__status", "Downloading")
            held.release(2)
            self.wait_text(".toast--ok .toast__body", "is ready to play")
            self.wait_gone(".dl-row")
            self.shot("8-installed")
            self.assertEqual(os.path.getsize(os.path.join(library, SLOW, "data.bin")), BUILD_BYTES)
