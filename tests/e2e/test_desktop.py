"""The program on a desktop: one running copy per session, close to the tray, the tray
menu, the exit paths and the remembered window state. The program is started directly
(no WebDriver) where its exit code matters."""

import json
import os
import queue
import re
import shutil
import subprocess
import threading
import time
import unittest

from desktop import (BusMonitor, TrayMenu, gdbus, geometry, is_viewable, name_owner_pid, request_close, wait_until,
                     x_windows)
from driver import HANG_GUARD
from support import BINARY, ProgramTest

STANDIN = os.environ.get("PARLUNE_BUS_STANDIN", "")


class StandIn:
    """A desktop's part on the test's bus (tests/e2e/bus_standin.cpp); its lines are read as
    they come."""

    def __init__(self, *args):
        if not STANDIN:
            raise unittest.SkipTest("PARLUNE_BUS_STANDIN is not set")
        self.proc = subprocess.Popen([STANDIN, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.expect("ready")

    def _read(self):
        with self.proc.stdout:
            for line in self.proc.stdout:
                self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def expect(self, prefix):
        """The next line that starts with prefix."""
        while True:
            try:
                line = self.lines.get(timeout=HANG_GUARD)
            except queue.Empty:
                raise AssertionError(f"the stand-in did not say {prefix!r}") from None
            if line is None:
                raise AssertionError(f"the stand-in ended before it said {prefix!r}")
            if line.startswith(prefix):
                return line

    def release(self):
        """A claim lets go of the name and ends."""
        self.proc.stdin.close()
        self.proc.wait(HANG_GUARD)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait(HANG_GUARD)
        if not self.proc.stdin.closed:
            self.proc.stdin.close()


class DesktopTest(ProgramTest):
    def setUp(self):
        super().setUp()
        self.procs = []
        self.standins = []
        self.state_file = os.path.join(self.tmp, "config", "com.parlune.app", ".window-state.json")

    def tearDown(self):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
                p.wait(10)
        for s in self.standins:
            s.stop()
        super().tearDown()

    def standin(self, *args):
        s = StandIn(*args)
        self.standins.append(s)
        return s

    def tray_host(self):
        """A tray host's watcher on the bus, for a program started after it."""
        return self.standin("watcher")

    def wait_in_tray(self, host, pid):
        """Waits until the host holds the program's icon and the program knows it; answers its menu."""
        host.expect("registered")
        # The program reads the host's answer before this call, which it serves on the same loop.
        tray = wait_until(lambda: (lambda t: t.dest and t)(TrayMenu(pid)))
        self.assertTrue(tray, "no tray menu on the bus")
        return tray

    def settings(self, **values):
        os.makedirs(self.data, exist_ok=True)
        with open(os.path.join(self.data, "settings.json"), "w") as f:
            json.dump(values, f)

    def launch(self, args=(), **env):
        full = dict(os.environ)
        full.update(self.env(**env))
        p = subprocess.Popen([BINARY, *args], env=full, cwd=self.tmp, stdout=self.log, stderr=self.log)
        self.procs.append(p)
        return p

    def launch_main(self, **env):
        """Starts a full instance; answers (process, its main window's X id)."""
        before = set(x_windows())
        p = self.launch(**env)
        new = wait_until(lambda: [w for w in x_windows() if w not in before])
        self.assertTrue(new, "the main window did not appear")
        return p, new[0]

    def assert_exits(self, p, code=0, timeout=HANG_GUARD):
        try:
            self.assertEqual(p.wait(timeout), code)
        except subprocess.TimeoutExpired:
            self.fail("the program did not exit")

    def assert_runs(self, p, for_secs=0.5):
        time.sleep(for_secs)
        self.assertIsNone(p.poll(), "the program ended")

    def read_state(self):
        with open(self.state_file) as f:
            return json.load(f, object_pairs_hook=lambda pairs: pairs)


class SingleInstance(DesktopTest):
    def test_second_start_exits_0_and_brings_the_hidden_main_window_back(self):
        self.settings(closeToTray=True)
        host = self.tray_host()
        first, wid = self.launch_main()
        self.wait_in_tray(host, first.pid)
        self.assertEqual(wait_until(name_owner_pid), first.pid)
        request_close(wid)
        self.assertTrue(wait_until(lambda: not is_viewable(wid)), "main was not hidden")

        # The first instance answers the hand-over (the second does not end on its own limit
        # for the call); how fast it is belongs to the benchmark.
        with BusMonitor(os.path.join(self.tmp, "bus.txt")) as bus:
            second = self.launch(args=["--some", "argument", "\u00e9"])
            self.assert_exits(second, 0)
            # The monitor reads the bus on its own time: wait for the call's answer to reach it.
            answered = wait_until(lambda: (lambda a: a and all(kind for kind, _ in a) and a)(
                bus.answers("ExecuteCallback")))
            self.assertEqual([kind for kind, _ in answered or []], ["method return"])
        self.assertTrue(wait_until(lambda: is_viewable(wid)), "main was not shown again")
        focused = wait_until(lambda: subprocess.run(["xdotool", "getwindowfocus"], capture_output=True,
                                                    text=True).stdout.strip() == wid)
        self.assertTrue(focused, "main did not get the focus")
        self.assertEqual(x_windows(), [wid])  # the second start opened no window
        self.assertIsNone(first.poll())
        self.assertEqual(name_owner_pid(), first.pid)

    def traced(self, cmd, unset=()):
        """Runs cmd to its end under strace; answers (exit code, the programs it executed,
        the number of threads it started)."""
        if not shutil.which("strace"):
            self.skipTest("needs strace")
        env = dict(os.environ)
        env.update(self.env())
        for name in unset:
            env.pop(name, None)
        trace = os.path.join(self.tmp, f"trace-{os.path.basename(cmd[0])}")
        run = subprocess.run(["strace", "-f", "-qq", "-e", "trace=execve,clone,clone3", "-o", trace, *cmd], env=env,
                             cwd=self.tmp, stdout=self.log, stderr=self.log, timeout=HANG_GUARD)
        with open(trace) as f:
            lines = f.read().splitlines()
        programs = [m.group(1) for m in (re.search(r'execve\("([^"]*)"', line) for line in lines) if m]
        threads = sum(1 for line in lines if "CLONE_THREAD" in line and "resumed>" not in line)
        return run.returncode, programs, threads

    def test_a_second_start_hands_over_before_gtk_and_the_web_engine(self):
        self.settings(closeToTray=True)
        host = self.tray_host()
        first, wid = self.launch_main()
        self.wait_in_tray(host, first.pid)
        self.assertEqual(wait_until(name_owner_pid), first.pid)
        request_close(wid)
        self.assertTrue(wait_until(lambda: not is_viewable(wid)), "main was not hidden")

        # Without a display GTK cannot start: a hand-over that came after it would fail.
        code, programs, threads = self.traced([BINARY, "--some", "argument"], unset=("DISPLAY", "WAYLAND_DISPLAY"))
        self.assertEqual(code, 0)
        self.assertEqual(programs, [BINARY], "the second start ran another program (a web engine process)")
        self.assertTrue(wait_until(lambda: is_viewable(wid)), "main was not shown again")
        # The threads a bare call of the same method needs are all it may start.
        _, _, bare = self.traced(["gdbus", "call", "--session", "--dest", "com.parlune.app.SingleInstance",
                                  "--object-path", "/com/parlune/app/SingleInstance", "--method",
                                  "org.SingleInstance.DBus.ExecuteCallback", "['x']", "'/'"])
        self.assertLessEqual(threads, bare)
        self.assertIsNone(first.poll())
        self.assertEqual(name_owner_pid(), first.pid)

    def test_starts_at_once_leave_exactly_one_running(self):
        procs = [self.launch() for _ in range(4)]
        alive = lambda: [p for p in procs if p.poll() is None]
        self.assertTrue(wait_until(lambda: len(alive()) <= 1), "more than one start stayed")
        stayed = alive()
        self.assertEqual(len(stayed), 1, "no start stayed")
        self.assertEqual([p.returncode for p in procs if p is not stayed[0]], [0, 0, 0])
        self.assertTrue(wait_until(x_windows), "the main window did not appear")
        self.assert_runs(stayed[0])
        self.assertEqual(len(x_windows()), 1)
        self.assertEqual(name_owner_pid(), stayed[0].pid)

    def test_a_start_takes_over_from_an_owner_that_takes_no_hand_over(self):
        cases = [
            # (name, the owner on the bus, whether it lets go once it has refused a start)
            ("killed while the start hands over", "vanish", False),
            ("quitting, then gone", "claim --refuse", True),
        ]
        for name, owner, lets_go in cases:
            with self.subTest(name):
                with BusMonitor(os.path.join(self.tmp, f"bus-{owner.split()[0]}.txt")) as bus:
                    standin = self.standin(*owner.split())
                    p = self.launch()
                    if lets_go:
                        refused = wait_until(lambda: any(kind and kind.startswith("error")
                                                         for kind, _ in bus.answers("ExecuteCallback")))
                        self.assertTrue(refused, "the start was not refused")
                        self.assertIsNone(p.poll(), "the start gave up when the owner refused it")
                        standin.release()
                    else:
                        standin.expect("called")
                self.assertEqual(wait_until(lambda: name_owner_pid() == p.pid and p.pid), p.pid,
                                 "the start did not take the name over")
                self.assertTrue(wait_until(x_windows), "the main window did not appear")
                wid = x_windows()[0]
                request_close(wid)
                self.assert_exits(p, 0)
                self.assertTrue(wait_until(lambda: name_owner_pid() is None))

    def test_an_owner_that_never_answers_ends_the_start_with_a_message(self):
        cases = [
            ("refuses at once", ("claim", "--refuse")),
            # The start's last try is still waiting for an answer when its time is up.
            ("refuses, each time late", ("refuse-late",)),
        ]
        full = dict(os.environ)
        full.update(self.env())
        for name, owner_args in cases:
            with self.subTest(name):
                owner = self.standin(*owner_args)
                try:
                    run = subprocess.run([BINARY], env=full, cwd=self.tmp, capture_output=True, text=True,
                                         timeout=HANG_GUARD)
                    self.assertEqual(run.returncode, 1, run.stderr[-2000:])
                    self.assertEqual(run.stderr.splitlines()[-1], "Another Parlune is running but does not answer "
                                     "(the running instance is quitting); quit it and start again.")
                    self.assertEqual(x_windows(), [])
                finally:
                    owner.stop()
                    self.assertTrue(wait_until(lambda: name_owner_pid() is None), "the owner's name stayed")

    def test_without_a_session_bus_a_second_start_runs_on_its_own(self):
        first, _ = self.launch_main()
        # A data folder of its own: one the first instance owns is not shared.
        second, _ = self.launch_main(DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.tmp, "no-bus"),
                                     PARLUNE_DATA_DIR=os.path.join(self.tmp, "data-2"))
        self.assert_runs(second)
        self.assertEqual(len(x_windows()), 2)
        self.assertEqual(name_owner_pid(), first.pid)


class ClosingAndTray(DesktopTest):
    def test_close_without_close_to_tray_ends_the_program_with_0(self):
        p, wid = self.launch_main()
        request_close(wid)
        self.assert_exits(p, 0)

    def test_close_to_tray_without_a_tray_host_closes_as_without_the_setting(self):
        cases = [
            # (name, whether a host held the icon and went away before the close)
            ("no tray host at all", False),
            ("the tray host went away", True),
        ]
        self.settings(closeToTray=True)
        for name, host_left in cases:
            with self.subTest(name):
                host = self.tray_host() if host_left else None
                p, wid = self.launch_main()
                if host:
                    self.wait_in_tray(host, p.pid)
                    host.stop()
                    gone = wait_until(lambda: "false" in (gdbus("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                                "org.freedesktop.DBus.NameHasOwner",
                                                                "org.kde.StatusNotifierWatcher") or ""))
                    self.assertTrue(gone, "the tray host's name stayed on the bus")
                    # The bus told the program before it answered this; the program serves both in turn.
                    self.assertTrue(wait_until(lambda: TrayMenu(p.pid).dest), "no tray menu on the bus")
                request_close(wid)
                self.assert_exits(p, 0)

    def test_close_to_tray_hides_main_and_the_tray_brings_it_back_and_quits(self):
        self.settings(closeToTray=True)
        host = self.tray_host()
        p, wid = self.launch_main()
        tray = self.wait_in_tray(host, p.pid)
        self.assertEqual([label for _, label in tray.items()], ["Show Parlune", "Quit"])

        request_close(wid)
        self.assertTrue(wait_until(lambda: not is_viewable(wid)), "main was not hidden")
        self.assert_runs(p)  # a hidden main window is no reason to end

        tray.click("Show Parlune")
        self.assertTrue(wait_until(lambda: is_viewable(wid)), "Show Parlune did not show main")

        request_close(wid)
        self.assertTrue(wait_until(lambda: not is_viewable(wid)))
        tray.click("Quit")
        self.assert_exits(p, 0)

    def test_the_icon_reaches_the_host_when_the_indicator_has_its_bus_late(self):
        late_bus = os.environ.get("PARLUNE_LATE_BUS", "")
        if not late_bus:
            self.skipTest("PARLUNE_LATE_BUS is not set")
        self.settings(closeToTray=True)
        host = self.tray_host()
        p, wid = self.launch_main(LD_PRELOAD=late_bus)
        tray = self.wait_in_tray(host, p.pid)
        self.assertEqual([label for _, label in tray.items()], ["Show Parlune", "Quit"])
        request_close(wid)
        self.assertTrue(wait_until(lambda: not is_viewable(wid)), "main was not hidden")
        tray.click("Show Parlune")
        self.assertTrue(wait_until(lambda: is_viewable(wid)), "Show Parlune did not show main")
        tray.click("Quit")
        self.assert_exits(p, 0)

    def test_main_hidden_to_the_tray_comes_back_when_the_tray_host_goes_away(self):
        self.settings(closeToTray=True)
        host = self.tray_host()
        p, wid = self.launch_main()
        self.wait_in_tray(host, p.pid)
        request_close(wid)
        self.assertTrue(wait_until(lambda: not is_viewable(wid)), "main was not hidden")

        host.stop()
        self.assertTrue(wait_until(lambda: is_viewable(wid)), "main stayed hidden without a tray host")
        # Without a host the close is a close again.
        request_close(wid)
        self.assert_exits(p, 0)

    def test_the_page_close_button_hides_main_with_close_to_tray(self):
        host = self.tray_host()
        app = self.start()
        self.wait_in_tray(host, app.pid)
        settings = app.invoke("settings_get")["ok"]
        answer = app.invoke("settings_set", {"settings": dict(settings, closeToTray=True)})
        self.assertIn("ok", answer, answer)
        wid = wait_until(x_windows)[0]
        self.assertEqual(app.invoke("plugin:window|close"), {"ok": None})
        self.assertTrue(wait_until(lambda: not is_viewable(wid)), "main was not hidden")
        # Still running, and the page still answers.
        self.assertIn("ok", app.invoke("settings_get"))

    def test_without_the_indicator_library_the_program_runs(self):
        fake = os.path.join(self.tmp, "nolib")
        os.makedirs(fake)
        for name in ("libayatana-appindicator3.so.1", "libappindicator3.so.1"):
            # Loads, but offers none of the indicator's functions.
            subprocess.run(["cc", "-shared", "-o", os.path.join(fake, name), "-x", "c", "/dev/null"], check=True,
                           timeout=HANG_GUARD)
        p, wid = self.launch_main(LD_LIBRARY_PATH=fake)
        self.assert_runs(p)
        self.assertIsNone(TrayMenu(p.pid).dest)
        request_close(wid)
        self.assert_exits(p, 0)


class WindowState(DesktopTest):
    KEYS = ["width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen"]

    def test_written_on_exit_in_key_order_and_restored_at_the_next_start(self):
        p, wid = self.launch_main()
        subprocess.run(["xdotool", "windowsize", wid, "1000", "700"], check=True, timeout=HANG_GUARD)
        subprocess.run(["xdotool", "windowmove", wid, "100", "50"], check=True, timeout=HANG_GUARD)
        want = {"x": 100, "y": 50, "width": 1000, "height": 700}
        self.assertTrue(wait_until(lambda: geometry(wid) == want), geometry(wid))
        # Closed at once: the close must keep the place and size the window had.
        request_close(wid)
        self.assert_exits(p, 0)

        state = dict(self.read_state())
        self.assertEqual(list(state), ["main"])
        record = state["main"]
        self.assertEqual([k for k, _ in record], self.KEYS)
        record = dict(record)
        self.assertEqual((record["width"], record["height"], record["x"], record["y"]), (1000, 700, 100, 50))
        self.assertEqual((record["maximized"], record["visible"], record["decorated"], record["fullscreen"]),
                         (False, True, False, False))

        p, wid = self.launch_main()
        self.assertTrue(wait_until(lambda: geometry(wid) == want), geometry(wid))
        request_close(wid)
        self.assert_exits(p, 0)

    def test_a_broken_file_is_ignored_and_replaced_and_player_is_never_kept(self):
        record = {k: v for k, v in zip(self.KEYS, [1000, 700, 100, 50, 0, 0, False, True, False, False])}
        cases = [
            ("not JSON", "{broken"),
            ("not an object", "[1, 2]"),
            ("a player record", json.dumps({"player": record})),
            ("a record with a wrong type", json.dumps({"main": dict(record, width="wide")})),
        ]
        for name, text in cases:
            with self.subTest(name):
                os.makedirs(os.path.dirname(self.state_file), exist_ok=True)
                with open(self.state_file, "w") as f:
                    f.write(text)
                p, wid = self.launch_main()
                # The configured size and centred place, not the file's.
                self.assertTrue(wait_until(lambda: geometry(wid)["width"] == 1280), geometry(wid))
                self.assertEqual(geometry(wid), {"x": 320, "y": 140, "width": 1280, "height": 800})
                request_close(wid)
                self.assert_exits(p, 0)
                state = dict(self.read_state())
                self.assertEqual(list(state), ["main"])
                self.assertEqual(dict(state["main"])["width"], 1280)


if __name__ == "__main__":
    unittest.main()
