"""The player window and launching, against the real program: the address check, the
window and its page address, the player page's allow-list, and a launched game with its
play time reaching a stand-in platform."""

import http.server
import json
import os
import threading
import time
import unittest
from urllib.parse import parse_qs

from support import LoopbackHTTP, ProgramTest
from driver import HANG_GUARD

PLAYER_ORIGIN = os.environ.get("PARLUNE_PLAYER_ORIGIN", "https://play.parlune.com/")
REFUSED = "Only Parlune browser games can be opened"
CLOSED_API = "http://127.0.0.1:9"  # nothing listens there: every api call is offline at once


def player_args(url, slug="snake", title="Snake", game_id="g-7"):
    return {"slug": slug, "url": url, "gameId": game_id, "title": title}


class PlayerWindow(ProgramTest):
    def route(self, app):
        """The player page's route query, decoded."""
        href = app.execute("return location.href")
        self.assertTrue(href.startswith("app://localhost/index.html#/player?"), href)
        return {k: v[0] for k, v in parse_qs(href.split("?", 1)[1], keep_blank_values=True).items()}

    def test_addresses_outside_the_allowed_origins_are_refused(self):
        app = self.start(PARLUNE_API=CLOSED_API)
        bare = PLAYER_ORIGIN.rstrip("/")
        for url, allowed in [
            ("http://localhost:5173/snake/", True),
            ("http://127.0.0.1:5173/snake/", True),
            (bare, False),
            ("http://localhost/snake/", False),
            ("HTTP://LOCALHOST:5173/", False),
            ("http://localhost:@evil.example/", False),
            ("http://localhost:80@evil.example/", False),
            ("https://example.com/", False),
        ]:
            with self.subTest(url):
                self.assertEqual(app.invoke("open_player", player_args(url)), {"ok": None} if allowed else {"err": REFUSED})
        # The last window opened stays open through the refusals.
        app.switch_to("player")
        self.assertEqual(self.route(app)["url"], "http://127.0.0.1:5173/snake/")

    def test_window_and_page_address(self):
        app = self.start(PARLUNE_API=CLOSED_API)
        url = "http://127.0.0.1:5173/play/?level=2&mode=a b"
        self.assertEqual(app.invoke("open_player", player_args(url, title="Snake & Co")), {"ok": None})
        app.switch_to("player")

        href = app.execute("return location.href")
        self.assertEqual(
            href,
            "app://localhost/index.html#/player?slug=snake"
            "&url=http%3A%2F%2F127.0.0.1%3A5173%2Fplay%2F%3Flevel%3D2%26mode%3Da%20b&gameId=g-7&title=Snake%20%26%20Co",
        )
        self.assertEqual(self.route(app), {"slug": "snake", "url": url, "gameId": "g-7", "title": "Snake & Co"})
        self.assertEqual(app.invoke("plugin:window|title"), {"ok": "Snake & Co · Parlune"})
        self.assertEqual(app.invoke("plugin:window|is_decorated"), {"ok": True})
        rect = app.window_rect()
        self.assertEqual((rect["width"], rect["height"]), (1280, 800))
        app.set_window_rect(width=300, height=200)
        rect = app.window_rect()
        self.assertGreaterEqual(rect["width"], 640)
        self.assertGreaterEqual(rect["height"], 400)

        # The player page may use only api, platform and auth_status of the program's commands.
        self.assertIn("ok", app.invoke("api", {"method": "GET", "path": "/api/launcher/home", "body": None}))
        self.assertEqual(app.invoke("platform")["ok"]["platform"], "LINUX")
        self.assertEqual(app.invoke("auth_status"), {"ok": False})
        for command, args in [
            ("install", {"slug": "snake", "meta": None}),
            ("settings_get", {}),
            ("launch", {"slug": "snake"}),
            ("plugin:opener|open_url", {"url": "https://example.com/"}),
        ]:
            with self.subTest(command):
                self.assertEqual(app.invoke(command, args), {"err": f"Command {command} not allowed by ACL"})

    def test_player_acts_on_its_own_window_only(self):
        app = self.start(PARLUNE_API=CLOSED_API)
        self.assertEqual(app.invoke("open_player", player_args("http://localhost:1/a/")), {"ok": None})
        app.switch_to("player")
        for command, args in [
            ("close", {}),
            ("title", {}),
            ("is_fullscreen", {}),
            ("set_fullscreen", {"value": True}),
        ]:
            with self.subTest(command):
                key = f"plugin:window|{command}"
                self.assertEqual(app.invoke(key, dict(args, label="main")), {"err": f"Command {key} not allowed by ACL"})
                self.assertEqual(app.invoke(key, dict(args, label="nowhere")), {"err": f"Command {key} not allowed by ACL"})
        self.assertEqual(app.invoke("plugin:window|title", {"label": "player"}), {"ok": "Snake · Parlune"})
        self.assertEqual(app.invoke("plugin:window|is_fullscreen"), {"ok": False})
        self.assertEqual(len(app.window_handles()), 2, "main is still there")

        # The launcher's own window may act on the player window.
        app.switch_to("main")
        self.assertEqual(app.invoke("plugin:window|title"), {"ok": "Parlune"})
        self.assertEqual(app.invoke("plugin:window|title", {"label": "player"}), {"ok": "Snake · Parlune"})
        self.assertEqual(app.invoke("plugin:window|close", {"label": "player"}), {"ok": None})
        deadline = time.time() + HANG_GUARD
        while len(app.window_handles()) != 1 and time.time() < deadline:
            time.sleep(0.05)
        self.assertEqual(len(app.window_handles()), 1, "the player window closed")

    def test_second_open_replaces_the_first_window(self):
        app = self.start(PARLUNE_API=CLOSED_API)
        self.assertEqual(app.invoke("open_player", player_args("http://localhost:1/a/", slug="first")), {"ok": None})
        app.switch_to("player")
        self.assertEqual(self.route(app)["slug"], "first")

        app.switch_to("main")
        self.assertEqual(app.invoke("open_player", player_args("http://localhost:1/b/", slug="second")), {"ok": None})
        deadline = time.time() + HANG_GUARD
        while len(app.window_handles()) != 2 and time.time() < deadline:
            time.sleep(0.05)
        self.assertEqual(len(app.window_handles()), 2, "main and one player window")
        app.switch_to("player")
        self.assertEqual(self.route(app)["slug"], "second")


class StandInPlatform(LoopbackHTTP):
    """The launcher API on 127.0.0.1: a game session for any game, play time accepted,
    every other call answered 200 {}; records what it received."""

    def __init__(self, session):
        self.session = session
        self.received = []
        self.lock = threading.Lock()
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def answer(self, body):
                data = json.dumps(body).encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def do_GET(self):
                with outer.lock:
                    outer.received.append(("GET", self.path, None))
                self.answer({})

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length).decode() if length else ""
                with outer.lock:
                    outer.received.append(("POST", self.path, body))
                self.answer(outer.session if self.path.endswith("/session") else {})

            def log_message(self, *args):
                pass

        self.serve(Handler)

    def posts(self, path):
        with self.lock:
            return [json.loads(b) if b else None for m, p, b in self.received if m == "POST" and p == path]

    def wait_posts(self, path, count, timeout=HANG_GUARD):
        deadline = time.time() + timeout
        while len(self.posts(path)) < count and time.time() < deadline:
            time.sleep(0.05)
        return self.posts(path)


GAME = """#!/bin/sh
{{
  printf 'cwd=%s\\n' "$(pwd -P)"
  for a in "$@"; do printf 'arg=%s\\n' "$a"; done
  env | grep '^PARLUNE_' | sort
}} > "{out}.tmp"
mv "{out}.tmp" "{out}"
# Runs until the test has seen it running (a hang guard far above any run), then a second more.
i=0
while [ ! -e "{release}" ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i + 1)); done
sleep 1.2
exit 3
"""


def installed_record(game_id, slug, game_dir, **fields):
    """An installed.json record of a game in game_dir; fields replace the defaults."""
    record = {"gameId": game_id, "slug": slug, "title": slug.title(), "version": "1", "buildId": "b",
              "platform": "LINUX", "dir": game_dir, "exe": "", "sizeBytes": 0, "installedAt": 1, "playtimeSeconds": 0,
              "lastPlayedAt": 0, "pendingPlaytime": 0, "coverUrl": None, "coverGradient": "", "glyph": slug[0].upper()}
    record.update(fields)
    return record


def write_installed(data_dir, *records):
    os.makedirs(data_dir, exist_ok=True)
    with open(os.path.join(data_dir, "installed.json"), "w") as f:
        json.dump({r["slug"]: r for r in records}, f)


class Launch(ProgramTest):
    def test_game_gets_its_environment_and_play_time_reaches_the_platform_once(self):
        game_dir = os.path.join(self.tmp, "games", "doom")
        os.makedirs(os.path.join(game_dir, "bin"))
        out = os.path.join(self.tmp, "run.txt")
        release = os.path.join(self.tmp, "release")
        exe = os.path.join(game_dir, "bin", "start.sh")
        with open(exe, "w") as f:
            f.write(GAME.format(out=out, release=release))
        os.chmod(exe, 0o755)
        write_installed(self.data, installed_record("g-1", "doom", game_dir, exe="bin/start.sh", playtimeSeconds=100,
                                                    pendingPlaytime=30))
        with open(os.path.join(self.data, "token"), "w") as f:
            f.write("plt_e2e-token")

        with StandInPlatform({"token": "tok-9", "apiKey": "key-9", "username": "ada"}) as platform:
            app = self.start(PARLUNE_API=platform.base)
            # The start-up report sends what was pending.
            self.assertEqual(platform.wait_posts("/api/launcher/playtime", 1), [{"gameId": "g-1", "seconds": 30}])

            app.execute_async(
                """const done = arguments[0]; window.__states = [];
                window.__shell.listen('game-state', (e) => window.__states.push(e.payload)).then(() => done(true));"""
            )
            self.assertEqual(app.invoke("launch", {"slug": "doom"}), {"ok": None})
            self.assertEqual(app.invoke("launch", {"slug": "doom"}), {"err": "Already running"})
            self.assertEqual(app.invoke("running"), {"ok": ["doom"]})
            open(release, "w").close()
            states = app.wait_for("return window.__states.length >= 2 && window.__states")
            self.assertEqual(states[0], {"gameId": "g-1", "running": True, "slug": "doom"})
            self.assertEqual(states[1]["exitCode"], 3)
            self.assertFalse(states[1]["running"])
            seconds = states[1]["seconds"]
            self.assertGreaterEqual(seconds, 1)
            self.assertEqual(app.invoke("running"), {"ok": []})

            with open(out) as f:
                lines = f.read().splitlines()
            self.assertEqual(lines[:2], [f"cwd={os.path.realpath(os.path.join(game_dir, 'bin'))}", "arg=--parlune-token=tok-9"])
            env = dict(line.split("=", 1) for line in lines[2:])
            contract = {k: v for k, v in env.items() if k in (
                "PARLUNE_API", "PARLUNE_GAME_ID", "PARLUNE_GAME_KEY", "PARLUNE_PLAYER_TOKEN", "PARLUNE_USERNAME")}
            self.assertEqual(contract, {
                "PARLUNE_API": f"{platform.base}/api/game/v1",
                "PARLUNE_GAME_ID": "g-1",
                "PARLUNE_GAME_KEY": "key-9",
                "PARLUNE_PLAYER_TOKEN": "tok-9",
                "PARLUNE_USERNAME": "ada",
            })
            self.assertEqual(env["PARLUNE_DATA_DIR"], self.data, "the launcher's own environment is inherited")
            platform.wait_posts("/api/launcher/playtime", 2)
            listed = app.invoke("installed_list")["ok"]["installed"][0]
            self.assertEqual((listed["playtimeSeconds"], listed["pendingPlaytime"]), (100 + seconds, 0))

            # Once the program has ended, no second report of the same seconds can come.
            self.app.stop()
            self.assertEqual(
                platform.posts("/api/launcher/playtime"),
                [{"gameId": "g-1", "seconds": 30}, {"gameId": "g-1", "seconds": seconds}],
            )
            self.assertEqual(len(platform.posts("/api/launcher/games/doom/session")), 1)


class UninstallAtQuit(ProgramTest):
    def test_quitting_during_an_uninstall_lets_it_finish(self):
        game_dir = os.path.join(self.tmp, "games", "big")
        for d in range(30):
            os.makedirs(os.path.join(game_dir, f"d{d}"))
            for n in range(1000):
                open(os.path.join(game_dir, f"d{d}", f"f{n}"), "w").close()
        open(os.path.join(game_dir, ".parlune"), "w").close()
        write_installed(self.data, installed_record("g-2", "big", game_dir, exe="run.sh"))

        with StandInPlatform({"token": "tok-9", "apiKey": "key-9", "username": "ada"}) as platform:
            app = self.start(PARLUNE_API=platform.base)
            app.execute("window.__shell.invoke('uninstall', {slug: 'big'});"
                        " setTimeout(() => window.__shell.invoke('app_quit'), 20); return true;")
            self.assertTrue(app.wait_exit(), "the program ended")
        # Not a record of a half-deleted folder: both are gone.
        self.assertFalse(os.path.exists(game_dir))
        with open(os.path.join(self.data, "installed.json")) as f:
            self.assertEqual(json.load(f), {})


if __name__ == "__main__":
    unittest.main()
