"""The page as served by the app scheme: its policy, its files, its frames."""

import os
import unittest

from support import DIST_DIR, ProgramTest, Server

# A page on a local game server: tells its parent what it can see of the shell.
FRAME_PAGE = """<!doctype html><script>
parent.postMessage({
  from: location.origin,
  shell: typeof window.__shell,
  channel: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.shell),
}, '*');
</script>"""

# Answers when the frame has spoken or the page has refused it (a frame-src violation),
# whichever comes first.
ADD_FRAME = """
const done = arguments[arguments.length - 1];
const frame = document.createElement('iframe');
frame.src = arguments[0];
const end = (message) => done({message, violations: window.__automationViolations.slice()});
window.addEventListener('message', (e) => end(e.data), {once: true});
document.addEventListener('securitypolicyviolation', (e) => {
  if (e.effectiveDirective === 'frame-src') end(null);
});
document.body.appendChild(frame);
"""


class Policy(ProgramTest):
    def test_page_loads_from_the_app_scheme_without_a_violation(self):
        app = self.start()
        self.assertTrue(app.execute("return location.href").startswith("app://localhost/"))
        app.wait_for("return document.fonts.status === 'loaded'")
        self.assertEqual(app.execute("return window.__automationViolations"), [])
        # The nonce placeholder was filled in and the inline style applies.
        self.assertNotIn("__SHELL_STYLE_NONCE__", app.execute("return document.documentElement.outerHTML"))
        self.assertEqual(app.execute("return getComputedStyle(document.body).backgroundColor"), "rgb(11, 11, 20)")

    def test_policy_header_is_enforced(self):
        app = self.start()
        # An inline script is refused; the violation carries the policy as served.
        violation = app.execute_async(
            """const done = arguments[0];
            document.addEventListener('securitypolicyviolation', (e) => done({
              directive: e.effectiveDirective, policy: e.originalPolicy}), {once: true});
            const s = document.createElement('script');
            s.textContent = 'window.__ran = true';
            document.body.appendChild(s);"""
        )
        self.assertEqual(violation["directive"], "script-src-elem")
        self.assertIsNone(app.execute("return window.__ran === undefined ? null : true"))
        policy = violation["policy"]
        self.assertIn("default-src 'self'; img-src 'self' https: data: blob:; media-src 'self' https:;", policy)
        self.assertRegex(policy, r"script-src 'self' 'sha256-[A-Za-z0-9+/]{43}='")
        self.assertRegex(policy, r"style-src 'self' 'unsafe-inline' 'nonce-[A-Za-z0-9+/=]+'")
        self.assertIn("connect-src ipc: http://ipc.localhost", policy)
        self.assertRegex(policy, r"frame-src https://\S+ http://localhost:\* http://127\.0\.0\.1:\*$")
        # With the nonce in style-src the web view ignores 'unsafe-inline': style attributes
        # are refused, styles set through the style object (as Preact does) apply.
        widths = app.execute(
            """document.body.insertAdjacentHTML('beforeend', '<div id="attr" style="width:17px"></div>');
            const set = document.createElement('div');
            set.style.cssText = 'width: 19px';
            document.body.appendChild(set);
            return [getComputedStyle(document.getElementById('attr')).width, getComputedStyle(set).width];"""
        )
        self.assertNotEqual(widths[0], "17px")
        self.assertEqual(widths[1], "19px")
        # eval is refused too.
        self.assertEqual(
            app.execute("try { eval('1'); return 'ran'; } catch (e) { return e.name; }"), "EvalError"
        )

    def test_fetch_to_any_host_is_blocked(self):
        with Server({"data": "x"}) as server:
            app = self.start()
            result = app.execute_async(
                """const done = arguments[1];
                fetch(arguments[0]).then(() => done('fetched'), (e) => done(e.name));""",
                f"http://127.0.0.1:{server.port}/data",
            )
            self.assertEqual(result, "TypeError")
            self.assertEqual(server.requests, [])

    def test_frames_foreign_blocked_local_loads_without_the_shell(self):
        with Server({"game": FRAME_PAGE}) as server:
            app = self.start()
            local = app.execute_async(ADD_FRAME, f"http://127.0.0.1:{server.port}/game")
            self.assertEqual(local["message"], {"from": f"http://127.0.0.1:{server.port}", "shell": "undefined",
                                                "channel": "undefined"})
            self.assertEqual(local["violations"], [])
            for foreign in [f"http://127.0.0.2:{server.port}/game", "https://example.invalid/game"]:
                with self.subTest(foreign):
                    result = app.execute_async(ADD_FRAME, foreign)
                    self.assertIsNone(result["message"])
                    origin = foreign.rsplit("/", 1)[0]
                    self.assertIn({"directive": "frame-src", "blocked": origin}, result["violations"])
            self.assertEqual(server.requests, ["/game"])

    def test_frame_cannot_reach_the_channel(self):
        # A frame that fakes the page's call event on its own document reaches nothing.
        page = FRAME_PAGE.replace(
            "parent.postMessage",
            "document.dispatchEvent(new CustomEvent('__shell:call', {detail: JSON.stringify("
            "{id: 1, cmd: 'plugin:window|close', args: {}})}));\nparent.postMessage",
        )
        with Server({"game": page}) as server:
            app = self.start()
            result = app.execute_async(ADD_FRAME, f"http://127.0.0.1:{server.port}/game")
            self.assertEqual(result["message"]["shell"], "undefined")
            # The window is still there to answer.
            self.assertEqual(app.invoke("plugin:window|is_fullscreen"), {"ok": False})

    def test_top_frame_stays_on_the_app_scheme(self):
        with Server({"game": FRAME_PAGE}) as server:
            app = self.start()
            url = f"http://127.0.0.1:{server.port}/game"
            opened = app.execute("return window.open(arguments[0]) === null", url)
            self.assertTrue(opened)
            app.execute("setTimeout(() => { location.href = arguments[0]; }, 0); return true", url)
            # Refused once its answer came, before it could replace the page.
            app.wait_for("return window.__automationRefused.includes(arguments[0])", url)
            self.assertIn("/game", server.requests)
            self.assertTrue(app.execute("return location.href").startswith("app://localhost/"))
            self.assertEqual(app.execute("return window.__shell.label"), "main")
            self.assertEqual(len(app.window_handles()), 1)

    def assert_stays(self, app, label, navigate, url):
        """Starts a top-frame navigation and waits for the program to refuse it: the page must stay ours."""
        app.execute("window.__stayed = true; setTimeout(() => {" + navigate + "}, 0); return true", url)
        app.wait_for("return window.__automationRefused.includes(arguments[0])", url)
        self.assertEqual(app.execute("return location.href.startsWith('app://localhost/') && window.__stayed"), True)
        self.assertEqual(app.execute("return window.__shell.label"), label)
        self.assertEqual(app.invoke("plugin:window|is_fullscreen"), {"ok": False})

    def test_top_frame_navigations_elsewhere_are_refused_before_they_load(self):
        click = ("const a = document.createElement('a'); a.href = arguments[0]; a.textContent = 'x';"
                 " document.body.appendChild(a); a.click();")
        assign = "location.href = arguments[0];"
        app = self.start(PARLUNE_API="http://127.0.0.1:9")
        for navigate, url in [
            (click, "https://unreachable.invalid/page"),
            (click, "ftp://example.com/file"),
            (assign, "https://unreachable.invalid/other"),
            (assign, "about:blank"),
        ]:
            with self.subTest(f"main: {navigate[:8]} {url}"):
                self.assert_stays(app, "main", navigate, url)
        # The player window's top frame is the player page on the app scheme too.
        self.assertEqual(app.invoke("open_player", {"slug": "s", "url": "http://localhost:1/", "gameId": "g",
                                                    "title": "S"}), {"ok": None})
        app.switch_to("player")
        for url in ["https://unreachable.invalid/", "ftp://example.com/file"]:
            with self.subTest(f"player: {url}"):
                self.assert_stays(app, "player", assign, url)


LOAD = """const done = arguments[1]; const path = arguments[0];
let el;
if (path.endsWith('.css')) { el = document.createElement('link'); el.rel = 'stylesheet'; el.href = path; }
else if (path.endsWith('.js')) { el = document.createElement('script'); el.type = 'module'; el.src = path; }
else { el = document.createElement('img'); el.src = path; }
el.onload = () => done('loaded'); el.onerror = () => done('failed');
document.head.appendChild(el);"""

class Assets(ProgramTest):
    def dist_files(self):
        if not DIST_DIR:
            self.skipTest("PARLUNE_DIST_DIR is not set")
        files = []
        for root, _dirs, names in os.walk(DIST_DIR):
            files += [os.path.relpath(os.path.join(root, n), DIST_DIR) for n in names]
        return sorted(files)

    def test_every_file_is_served_and_unknown_paths_are_not_found(self):
        files = self.dist_files()
        app = self.start()
        for rel in files:
            if rel.endswith((".js", ".css", ".svg", ".png")):
                with self.subTest(rel):
                    self.assertEqual(app.execute_async(LOAD, "/" + rel), "loaded")
        self.assertEqual(app.execute_async(LOAD, "/no/such/file.svg"), "failed")
        self.assertEqual(app.execute_async(LOAD, "/no/such/script.js"), "failed")

    def test_a_script_answers_its_exact_text(self):
        scripts = [f for f in self.dist_files() if f.endswith(".js")]
        app = self.start()
        # Shown as a document of its own, a script is its text.
        app.navigate("app://localhost/" + scripts[0])
        with open(os.path.join(DIST_DIR, scripts[0]), encoding="utf-8") as f:
            expected = f.read()
        self.assertEqual(app.execute("return document.body.textContent"), expected)


if __name__ == "__main__":
    unittest.main()
