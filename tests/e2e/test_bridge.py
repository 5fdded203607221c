"""The player page's bridge with a hosted game, against the real program: a game page served
from 127.0.0.1 talks to the page in its sandboxed frame and reports what it received to the
game server; a stand-in platform answers the API relay and records unlocks and play time."""

import http.server
import itertools
import json
import os
import threading
import time
import unittest
from urllib.parse import parse_qs, urlsplit

from support import ARTIFACTS, LoopbackHTTP, ProgramTest
from driver import HANG_GUARD

ACHIEVEMENTS = [{"id": "a1", "name": "First", "description": "d", "iconUrl": None, "hidden": False,
                 "unlockedAt": None, "points": 10, "globalPct": 50}]

# The game: once told to go (after the player page has shown it listens), the shapes the bridge
# must ignore, then the three requests; what it got since the go is reported to /report once
# every reply it waits for is in. A child frame of the game speaks to the player page too and
# must get nothing. Messages of type "test:" are the test's own, never the bridge's.
GAME = """<!doctype html><html><body><script>
var seen = [], started = false, reported = false, lastReady = null, childLoaded = false, loaded = false;
var send = function (m) { parent.postMessage(m, '*'); };
var report = function (what) { new Image().src = '/report?d=' + encodeURIComponent(JSON.stringify(what)); };
var sameOrigin = true;
try { void parent.document.title; } catch (e) { sameOrigin = false; }
var mode = location.search.slice(1);
var child = null;
var isTest = function (d) { return !!d && typeof d.type === 'string' && d.type.indexOf('test:') === 0; };
var hasReply = function (id) {
  return seen.some(function (m) { return m && m.type === 'parlune:result' && m.reqId === id; });
};
var complete = function () {
  if (mode === 'list') return hasReply(7);
  return seen.some(function (m) { return m && m.type === 'parlune:ready'; }) &&
    [7, 8, 9, 'z'].every(hasReply);
};
var ready = function () {
  if (loaded && (mode === 'list' || childLoaded)) report({from: 'loaded'});
};
var go = function () {
  started = true;
  if (mode === 'list') { send({type: 'parlune:list', reqId: 7}); return; }
  child.contentWindow.postMessage({type: 'test:go'}, '*');
  send({type: 'hello'}); send({type: 5}); send('parlune:hello'); send(null); send({type: 'parlune:nope', reqId: 99});
  send({type: 'parlune:hello'});
  send({type: 'parlune:list', reqId: 7});
  send({type: 'parlune:unlock', reqId: 'z', achievement: 0});
  send({type: 'parlune:unlock', reqId: 8});
  send({type: 'parlune:unlock', reqId: 9, achievement: 12});
};
window.addEventListener('message', function (e) {
  var d = e.data;
  if (d && d.type === 'test:child-loaded') { childLoaded = true; ready(); return; }
  if (!started) {
    // Before the go: a ready is the bridge's answer to the test's probe.
    if (d && d.type === 'parlune:ready') lastReady = d;
    if (d && d.type === 'test:go') {
      var ok = !!lastReady && (d.want === null || lastReady.username === d.want);
      report({from: 'go', started: ok});
      if (ok) go();
    }
    return;
  }
  if (isTest(d)) return;
  seen.push(d);
  if (!reported && complete()) {
    reported = true;
    report({from: 'game', sameOrigin: sameOrigin, seen: seen});
    if (child) child.contentWindow.postMessage({type: 'test:report'}, '*');
  }
});
if (mode !== 'list') {
  child = document.createElement('iframe');
  child.src = '/child';
  document.body.appendChild(child);
}
loaded = true;
ready();
</script></body></html>"""

CHILD = """<!doctype html><html><body><script>
var seen = [];
window.addEventListener('message', function (e) {
  var d = e.data;
  if (d && d.type === 'test:go') {
    top.postMessage({type: 'parlune:hello'}, '*');
    top.postMessage({type: 'parlune:list', reqId: 1}, '*');
  } else if (d && d.type === 'test:report') {
    new Image().src = '/report?d=' + encodeURIComponent(JSON.stringify({from: 'child', seen: seen}));
  } else {
    seen.push(d);
  }
});
parent.postMessage({type: 'test:child-loaded'}, '*');
</script></body></html>"""


class Loopback(LoopbackHTTP):
    """One HTTP server on 127.0.0.1 for both the game pages and the stand-in platform."""

    def __init__(self):
        self.received = []
        self.reports = []
        self.slow = {}  # path: seconds before its answer
        self.answered = {}  # path: when its last answer was sent
        self.lock = threading.Lock()
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def send(self, status, body, kind="application/json"):
                data = body.encode() if isinstance(body, str) else json.dumps(body).encode()
                self.send_response(status)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def do_GET(self):
                url = urlsplit(self.path)
                with outer.lock:
                    outer.received.append(("GET", url.path, None))
                if url.path == "/game":
                    return self.send(200, GAME, "text/html")
                if url.path == "/child":
                    return self.send(200, CHILD, "text/html")
                if url.path == "/report":
                    with outer.lock:
                        outer.reports.append(json.loads(parse_qs(url.query)["d"][0]))
                    return self.send(200, "", "image/gif")
                if url.path == "/api/launcher/me":
                    return self.send(200, {"user": {"id": "u1", "username": "ada", "displayName": "Ada"}, "unread": 0})
                if url.path == "/api/launcher/games/moon":
                    return self.send(200, {"slug": "moon", "achievements": ACHIEVEMENTS})
                return self.send(404, {"error": "not found"})

            def do_POST(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = json.loads(self.rfile.read(length) or b"null") if length else None
                with outer.lock:
                    outer.received.append(("POST", self.path, body))
                    delay = outer.slow.get(self.path, 0)
                time.sleep(delay)
                if self.path == "/api/launcher/achievements/unlock":
                    self.send(200, {"newlyUnlocked": False})
                else:
                    self.send(200, {})
                self.wfile.flush()
                with outer.lock:
                    outer.answered[self.path] = time.time()

            def log_message(self, *args):
                pass

        self.serve(Handler)

    def posts(self, path):
        with self.lock:
            return [b for m, p, b in self.received if m == "POST" and p == path]

    def report(self, sender, count=1, timeout=HANG_GUARD):
        """The count-th report from sender, once it has come."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            with self.lock:
                found = [r for r in self.reports if r["from"] == sender]
            if len(found) >= count:
                return found[count - 1]
            time.sleep(0.05)
        raise AssertionError(f"no report from the {sender} page")

    def count(self, sender):
        with self.lock:
            return len([r for r in self.reports if r["from"] == sender])

    def wait_posts(self, path, count, timeout=HANG_GUARD):
        deadline = time.time() + timeout
        while len(self.posts(path)) < count and time.time() < deadline:
            time.sleep(0.05)
        return self.posts(path)


# The test's probe of the bridge, then the go: the bridge answers the probe at once, and its
# answer reaches the game before the go does.
PROBE_AND_GO = """const frame = document.querySelector('[data-testid="player-frame"]').contentWindow;
window.dispatchEvent(new MessageEvent('message', {data: {type: 'parlune:hello'}, source: frame}));
frame.postMessage({type: 'test:go', want: arguments[0]}, '*');
return true;"""


class Bridge(ProgramTest):
    def open_game(self, app, server, slug, mode="", game_id="g-7", want=None):
        """Opens the player on the game and starts the game once the player page listens (and,
        with want, knows the user of that name); answers when it started."""
        loaded, gone = server.count("loaded"), server.count("go")
        url = f"{server.base}/game" + (f"?{mode}" if mode else "")
        answer = app.invoke("open_player", {"slug": slug, "url": url, "gameId": game_id, "title": "Moon"})
        self.assertEqual(answer, {"ok": None})
        app.switch_to("player")
        app.wait_for("return !!document.querySelector('[data-testid=\"player-frame\"]')")
        server.report("loaded", loaded + 1)
        deadline = time.time() + HANG_GUARD
        while time.time() < deadline:
            app.execute(PROBE_AND_GO, want)
            gone += 1
            if server.report("go", gone)["started"]:
                return time.time()
            time.sleep(0.05)
        self.fail("the player page did not answer the game as it should")

    def signed_in(self):
        os.makedirs(self.data, exist_ok=True)
        with open(os.path.join(self.data, "token"), "w") as f:
            f.write("plt_e2e-token")

    def test_game_requests_get_their_replies_and_nothing_else_does(self):
        self.signed_in()
        with Loopback() as server:
            app = self.start(PARLUNE_API=server.base)
            self.open_game(app, server, "moon", want="ada")
            # The player page itself posting a request: not the frame, no reply.
            app.execute("window.postMessage({type: 'parlune:hello'}, '*'); window.postMessage({type: 'parlune:list', reqId: 3}, '*');")
            game = server.report("game")
            app.screenshot(os.path.join(ARTIFACTS, "player-bridge.png"))

            self.assertFalse(game["sameOrigin"], "the game runs without same-origin access")
            # hello is answered at once; the others as their answers arrive, in any order.
            self.assertEqual(game["seen"][0], {"type": "parlune:ready", "loggedIn": True, "username": "ada"})
            self.assertEqual(sorted(game["seen"][1:], key=lambda m: str(m.get("reqId"))), [
                {"type": "parlune:result", "reqId": 7, "ok": True, "achievements": ACHIEVEMENTS},
                {"type": "parlune:result", "reqId": 8, "ok": True, "newlyUnlocked": False},
                {"type": "parlune:result", "reqId": 9, "ok": True, "newlyUnlocked": False},
                {"type": "parlune:result", "reqId": "z", "ok": True, "newlyUnlocked": False},
            ])
            self.assertEqual(server.report("child")["seen"], [])
            unlocks = server.posts("/api/launcher/achievements/unlock")
            self.assertEqual(sorted(u["achievement"] for u in unlocks), ["", "", "12"])
            self.assertTrue(all(u["gameId"] == "g-7" for u in unlocks))
            games = [p for m, p, _ in server.received if p.startswith("/api/launcher/games/")]
            self.assertEqual(games, ["/api/launcher/games/moon"], "the page's own and the child's requests sent nothing")

    def test_list_for_a_game_the_platform_does_not_know(self):
        with Loopback() as server:
            app = self.start(PARLUNE_API=server.base)
            self.open_game(app, server, "ghost", mode="list")
            self.assertEqual(server.report("game")["seen"],
                             [{"type": "parlune:result", "reqId": 7, "ok": False, "achievements": []}])

    def close_player(self, app, at=0, busy_ms=0):
        """Closes the player window by its button, not before the time at."""
        time.sleep(max(0.0, at - time.time()))
        # Clicked after the script has answered: the window goes away with the page. A busy
        # page answers the close later than the web view waits for it.
        app.execute("setTimeout(() => { document.querySelectorAll('.player-bar button')[1].click();"
                    " const until = Date.now() + arguments[0]; while (Date.now() < until); }, 50); return true;",
                    busy_ms)
        deadline = time.time() + HANG_GUARD
        while len(app.window_handles()) != 1 and time.time() < deadline:
            time.sleep(0.05)
        self.assertEqual(len(app.window_handles()), 1, "the player window closed")
        app.switch_to("main")

    def test_play_time_is_reported_when_the_window_closes_after_more_than_five_seconds(self):
        with Loopback() as server:
            app = self.start(PARLUNE_API=server.base)
            # Open under five seconds from the command to the window's end, however slow the
            # machine: the first opening that was measured so short.
            deadline = time.time() + HANG_GUARD
            for attempt in itertools.count():
                short = f"short-{attempt}"
                before = time.time()
                self.open_game(app, server, "moon", mode="list", game_id=short)
                self.close_player(app)
                if time.time() - before < 5 or time.time() > deadline:
                    break

            opened = time.time()
            started = self.open_game(app, server, "moon", mode="list")
            self.close_player(app, at=started + 7)  # the page counts from before it started the game
            deadline = time.time() + HANG_GUARD
            while not self.booked(server, "g-7") and time.time() < deadline:
                time.sleep(0.05)
            reports = self.booked(server, "g-7")
            self.assertEqual(len(reports), 1)
            self.assertIn(reports[0]["seconds"], range(7, int(time.time() - opened) + 2))
            # Sent before the later one, had it been sent.
            self.assertEqual(self.booked(server, short), [], "under five seconds: no report")

    def test_play_time_is_reported_when_a_busy_page_is_closed(self):
        with Loopback() as server:
            app = self.start(PARLUNE_API=server.base)
            started = self.open_game(app, server, "moon", mode="list")
            self.close_player(app, at=started + 6.5, busy_ms=300)
            reports = server.wait_posts("/api/launcher/playtime", 1)
            self.assertEqual([r["gameId"] for r in reports], ["g-7"])

    def test_replaced_window_reports_its_play_time_before_the_new_one_opens(self):
        with Loopback() as server:
            app = self.start(PARLUNE_API=server.base)
            started = self.open_game(app, server, "moon", mode="list", game_id="g-1")
            time.sleep(max(0.0, started + 6.5 - time.time()))
            app.switch_to("main")
            # The old window is gone when the command answers, and its page has sent its report.
            self.open_game(app, server, "moon", mode="list", game_id="g-2")
            self.assertEqual([r["gameId"] for r in server.wait_posts("/api/launcher/playtime", 1)], ["g-1"])
            self.assertEqual(len(app.window_handles()), 2, "main and one player window")
            self.assertIn("gameId=g-2", app.execute("return location.href"))

    @staticmethod
    def booked(server, game_id):
        return [r for r in server.posts("/api/launcher/playtime") if r["gameId"] == game_id]

    def ended_after_the_report_was_answered(self, app, server):
        self.assertTrue(app.wait_exit(), "the program ended")
        ended = time.time()
        self.assertEqual([r["gameId"] for r in server.posts("/api/launcher/playtime")], ["g-7"])
        self.assertLess(server.answered.get("/api/launcher/playtime", ended + 1), ended,
                        "the program ended before the platform had answered the report")

    def test_quitting_with_the_player_open_reports_its_play_time_first(self):
        with Loopback() as server:
            server.slow["/api/launcher/playtime"] = 1
            app = self.start(PARLUNE_API=server.base)
            started = self.open_game(app, server, "moon", mode="list")
            time.sleep(max(0.0, started + 6.5 - time.time()))
            app.switch_to("main")
            # As the tray's Quit does it.
            app.execute("window.__shell.invoke('app_quit'); return true;")
            self.ended_after_the_report_was_answered(app, server)

    def test_the_last_window_s_play_time_is_sent_before_the_program_ends(self):
        with Loopback() as server:
            server.slow["/api/launcher/playtime"] = 1
            app = self.start(PARLUNE_API=server.base)
            started = self.open_game(app, server, "moon", mode="list")
            app.switch_to("main")
            app.execute("window.__shell.invoke('plugin:window|close'); return true;")
            deadline = time.time() + HANG_GUARD
            while len(app.window_handles()) != 1 and time.time() < deadline:
                time.sleep(0.05)
            self.assertEqual(len(app.window_handles()), 1, "main closed, the player stays")
            app.switch_to("player")
            time.sleep(max(0.0, started + 6.5 - time.time()))
            app.execute("document.querySelectorAll('.player-bar button')[1].click(); return true;")
            self.ended_after_the_report_was_answered(app, server)


if __name__ == "__main__":
    unittest.main()
