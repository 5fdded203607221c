"""The command channel: allow-lists, the dispatcher, events and the facilities."""

import os
import subprocess
import time
import unittest

from support import ProgramTest
from driver import HANG_GUARD

RECORDER = """#!/bin/sh
printf '%s\\n' "$1" >> "{out}"
"""


class Commands(ProgramTest):
    def test_program_command_reaches_the_dispatcher(self):
        app = self.start()
        answer = app.invoke("settings_get")
        self.assertIn("ok", answer)
        self.assertEqual(answer["ok"]["libraryDir"], os.path.join(self.home, "Parlune Games"))
        # The dispatcher's own decoding errors come back as the call's failure.
        self.assertEqual(
            app.invoke("settings_set", {}),
            {"err": "invalid args `settings` for command `settings_set`: command settings_set missing required key settings"},
        )

    def test_refused_and_unknown_commands(self):
        app = self.start()
        for command, text in [
            ("Launch", "Command Launch not allowed by ACL"),
            ("foo", "Command foo not allowed by ACL"),
            ("plugin:dialog|message", "Command plugin:dialog|message not allowed by ACL"),
            ("plugin:dialog|confirm", "Command plugin:dialog|confirm not allowed by ACL"),
            ("plugin:opener|open_path", "Command plugin:opener|open_path not allowed by ACL"),
            ("plugin:process|exit", "Command plugin:process|exit not allowed by ACL"),
            ("plugin:window|set_title", "Command plugin:window|set_title not allowed by ACL"),
            # Allowed, but nothing answers it.
            ("plugin:menu|new", "Command plugin:menu|new not found"),
        ]:
            with self.subTest(command):
                self.assertEqual(app.invoke(command), {"err": text})
        self.assertEqual(app.invoke("plugin:app|version"), {"ok": "1.0.0"})
        self.assertEqual(app.invoke("plugin:app|name"), {"ok": "Parlune"})

    def test_alert_and_confirm_are_refused(self):
        app = self.start()
        self.assertEqual(
            app.execute_async("const done = arguments[0]; confirm('sure?').then(done, (e) => done('refused: ' + e));"),
            "refused: Command plugin:dialog|confirm not allowed by ACL",
        )


class Events(ProgramTest):
    def test_emitted_event_reaches_every_listener_until_unlisten(self):
        app = self.start()
        app.execute_async(
            """const done = arguments[0];
            window.__got = [];
            Promise.all([
              window.__shell.listen('ping', (e) => window.__got.push(['a', e])),
              window.__shell.listen('ping', (e) => window.__got.push(['b', e])),
              window.__shell.listen('other', (e) => window.__got.push(['other', e])),
            ]).then((offs) => { window.__offs = offs; done(true); });"""
        )
        self.assertEqual(app.invoke("plugin:event|emit", {"event": "ping", "payload": {"n": 1, "s": "é"}}), {"ok": None})
        got = app.wait_for("return window.__got.length >= 2 && window.__got")
        self.assertEqual(
            sorted(got, key=lambda g: g[0]),
            [["a", {"event": "ping", "payload": {"n": 1, "s": "é"}}], ["b", {"event": "ping", "payload": {"n": 1, "s": "é"}}]],
        )
        # The page drops the listener at once: what is emitted next can only reach "b".
        app.execute("window.__offs[0](); window.__got.length = 0; return true")
        app.invoke("plugin:event|emit", {"event": "ping", "payload": 2})
        # Events arrive in the order emitted: once the next one is here, "a" has had its chance.
        app.invoke("plugin:event|emit", {"event": "other", "payload": 3})
        got = app.wait_for("return window.__got.some((g) => g[0] === 'other') && window.__got")
        self.assertEqual(got, [["b", {"event": "ping", "payload": 2}], ["other", {"event": "other", "payload": 3}]])

    def test_listeners_end_with_their_page(self):
        app = self.start()
        app.execute_async("const done = arguments[0]; window.__shell.listen('ping', () => {}).then(() => done(1));")
        app.execute("location.reload(); return true")
        app.wait_for_page()
        # The reloaded page listens to nothing; an emit finds no page and harms none.
        self.assertEqual(app.invoke("plugin:event|emit", {"event": "ping", "payload": 1}), {"ok": None})
        self.assertEqual(app.invoke("plugin:app|version"), {"ok": "1.0.0"})


class Opener(ProgramTest):
    """A stand-in default browser records what it was asked to open."""

    def env(self, **extra):
        apps = os.path.join(self.tmp, "share", "applications")
        config = os.path.join(self.tmp, "config")
        os.makedirs(apps, exist_ok=True)
        os.makedirs(config, exist_ok=True)
        self.opened = os.path.join(self.tmp, "opened.txt")
        recorder = os.path.join(self.tmp, "recorder.sh")
        with open(recorder, "w") as f:
            f.write(RECORDER.format(out=self.opened))
        os.chmod(recorder, 0o755)
        with open(os.path.join(apps, "recorder.desktop"), "w") as f:
            f.write(
                "[Desktop Entry]\nType=Application\nName=Recorder\n"
                f"Exec={recorder} %u\n"
                "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;\n"
            )
        with open(os.path.join(config, "mimeapps.list"), "w") as f:
            f.write(
                "[Default Applications]\n"
                "x-scheme-handler/http=recorder.desktop\nx-scheme-handler/https=recorder.desktop\n"
                "x-scheme-handler/mailto=recorder.desktop\nx-scheme-handler/tel=recorder.desktop\n"
            )
        return super().env(XDG_DATA_HOME=os.path.join(self.tmp, "share"), XDG_DATA_DIRS=os.path.join(self.tmp, "share") + ":/usr/local/share:/usr/share",
                           XDG_CONFIG_HOME=config, **extra)

    def opened_urls(self, count):
        deadline = time.time() + HANG_GUARD
        while time.time() < deadline:
            if os.path.exists(self.opened):
                with open(self.opened) as f:
                    lines = f.read().splitlines()
                if len(lines) >= count:
                    return lines
            time.sleep(0.05)
        return []

    def test_open_url_inside_its_scope_only(self):
        app = self.start()
        self.assertEqual(app.invoke("plugin:opener|open_url", {"url": "https://parlune.example/u/1"}), {"ok": None})
        self.assertEqual(self.opened_urls(1), ["https://parlune.example/u/1"])
        for url in ["file:///etc/passwd", "javascript:alert(1)", "ftp://host/x", "https:/no-slashes"]:
            with self.subTest(url):
                self.assertEqual(app.invoke("plugin:opener|open_url", {"url": url}), {"err": f"Not allowed to open url {url}"})
        self.assertEqual(self.opened_urls(1), ["https://parlune.example/u/1"])

    def test_link_clicks_go_to_the_opener(self):
        app = self.start()
        app.execute(
            """document.body.insertAdjacentHTML('beforeend',
              '<a id="blank" target="_blank" href="https://parlune.example/blank">x</a>' +
              '<a id="plain" href="https://parlune.example/plain">y</a>' +
              '<a id="tel" target="_blank" href="tel:+420123">z</a>');
            // After the shell's own handler: keeps every link click in this page.
            window.__left = [];
            window.addEventListener('click', (e) => { window.__left.push(!e.defaultPrevented); e.preventDefault(); });
            const click = (id, init) => document.getElementById(id).dispatchEvent(
              new MouseEvent('click', Object.assign({bubbles: true, cancelable: true, button: 0}, init)));
            click('blank', {});
            click('plain', {});                  // same tab, no modifier: left to the web view...
            click('plain', {shiftKey: true});    // ...but with Shift it goes out
            click('blank', {altKey: true});      // Alt: left alone
            click('blank', {button: 1});         // middle button: left alone
            click('tel', {});
            return true;"""
        )
        # Each goes to an opener process of its own: they may finish in any order.
        self.assertCountEqual(
            self.opened_urls(3), ["https://parlune.example/blank", "https://parlune.example/plain", "tel:+420123"]
        )
        # Left to the web view: the plain click, the Alt click and the middle button.
        self.assertEqual(app.execute("return window.__left"), [False, True, False, True, True, False])
        self.assertEqual(len(self.opened_urls(3)), 3)


class Dialog(ProgramTest):
    def dialog_window(self):
        deadline = time.time() + HANG_GUARD
        while time.time() < deadline:
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Pick the library$"],
                                 capture_output=True, text=True).stdout.split()
            if out:
                return out[0]
            time.sleep(0.1)
        self.fail("no folder chooser")

    def ask(self, app):
        app.execute(
            """window.__picked = undefined; window.__automationDialogFolder = undefined;
            window.__shell.invoke('plugin:dialog|open', {directory: true, defaultPath: arguments[0], title: 'Pick the library'})
              .then((v) => { window.__picked = {ok: v}; }, (e) => { window.__picked = {err: String(e)}; });
            return true;""",
            self.folder,
        )
        return self.dialog_window()

    def test_folder_chooser_answers_the_chosen_folder_or_null(self):
        self.folder = os.path.join(self.tmp, "Games here")
        os.makedirs(self.folder)
        app = self.start()
        wid = self.ask(app)
        subprocess.run(["xdotool", "windowfocus", "--sync", wid], check=True)
        subprocess.run(["xdotool", "key", "--window", wid, "Escape"], check=True)
        self.assertEqual(app.wait_for("return window.__picked"), {"ok": None})

        wid = self.ask(app)
        subprocess.run(["xdotool", "windowfocus", "--sync", wid], check=True)
        # The chooser takes in its folder in the background: Return answers it once it is shown.
        app.wait_for("return window.__automationDialogFolder === arguments[0]", self.folder)
        subprocess.run(["xdotool", "key", "--window", wid, "Return"], check=True)
        self.assertEqual(app.wait_for("return window.__picked"), {"ok": self.folder})


if __name__ == "__main__":
    unittest.main()
