"""The main window as the desktop sees it: size, decorations, minimum size, the page."""

import os
import subprocess
import unittest

from support import ARTIFACTS, ProgramTest


def x_window(name, pid):
    """The mapped window of this process with this title."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", f"^{name}$"],
                         capture_output=True, text=True)
    ids = out.stdout.split()
    return ids[0] if ids else None


class MainWindow(ProgramTest):
    def test_opens_mapped_at_its_size_without_decorations(self):
        app = self.start()
        self.assertEqual(app.execute("return window.__shell.label"), "main")
        self.assertTrue(app.execute("return location.href").startswith("app://localhost/index.html"))
        rect = app.window_rect()
        self.assertEqual((rect["width"], rect["height"]), (1280, 800))
        # Centred on the 1920 x 1080 screen of the test display.
        self.assertEqual((rect["x"], rect["y"]), ((1920 - 1280) // 2, (1080 - 800) // 2))

        wid = x_window("Parlune", app.pid)
        self.assertIsNotNone(wid, "no mapped window named Parlune")
        info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True).stdout
        self.assertIn("Map State: IsViewable", info)
        hints = subprocess.run(["xprop", "-id", wid, "_MOTIF_WM_HINTS"], capture_output=True, text=True).stdout
        # flags 0x2 (decorations given), decorations 0
        self.assertRegex(hints, r"= 0x2, 0x0, 0x0")
        self.assertEqual(app.invoke("plugin:window|is_decorated"), {"ok": False})

        app.screenshot(os.path.join(ARTIFACTS, "main-window.png"))

    def test_cannot_be_made_smaller_than_the_minimum(self):
        app = self.start()
        app.set_window_rect(width=500, height=300)
        rect = app.window_rect()
        self.assertGreaterEqual(rect["width"], 940)
        self.assertGreaterEqual(rect["height"], 600)
        app.set_window_rect(width=1000, height=700)
        rect = app.window_rect()
        self.assertEqual((rect["width"], rect["height"]), (1000, 700))

    def test_window_operations_answer(self):
        app = self.start()
        for command, args in [
            ("plugin:window|toggle_maximize", {}),
            ("plugin:window|set_fullscreen", {"value": False}),
            ("plugin:window|hide", {}),
            ("plugin:window|show", {}),
            ("plugin:window|minimize", {}),
        ]:
            with self.subTest(command):
                self.assertEqual(app.invoke(command, args), {"ok": None})
        self.assertEqual(app.invoke("plugin:window|is_fullscreen"), {"ok": False})
        self.assertIn("expected a boolean", app.invoke("plugin:window|set_fullscreen", {})["err"])

    def test_window_queries_and_their_failures(self):
        app = self.start()
        for command, args, answer in [
            ("is_maximized", {}, {"ok": False}),
            ("is_minimized", {}, {"ok": False}),
            ("is_visible", {}, {"ok": True}),
            ("title", {"label": "main"}, {"ok": "Parlune"}),
            ("scale_factor", {}, {"ok": 1}),
            ("inner_size", {}, {"ok": {"width": 1280, "height": 800}}),
            ("internal_toggle_maximize", {}, {"ok": None}),
            ("set_fullscreen", {"value": "yes"},
             {"err": "invalid args `value` for command `set_fullscreen`: expected a boolean"}),
            # The target window is looked for before the command itself.
            ("is_maximized", {"label": "nowhere"}, {"err": "window not found"}),
            ("is_focused", {"label": "nowhere"}, {"err": "window not found"}),
            # Allowed, but the window answers no such command.
            ("is_focused", {}, {"err": "Command plugin:window|is_focused not found"}),
        ]:
            with self.subTest(command=command, args=args):
                self.assertEqual(app.invoke(f"plugin:window|{command}", args), answer)

    def test_close_from_the_page_ends_the_program(self):
        app = self.start()
        # Not awaited: the page goes away with its window.
        app.execute("setTimeout(() => window.__shell.invoke('plugin:window|close'), 200); return true")
        # The last window is gone: the program exits.
        self.assertIsNotNone(app.pid)
        self.assertTrue(app.wait_exit(30))


if __name__ == "__main__":
    unittest.main()
