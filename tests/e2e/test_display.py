"""The display that scripts/with-display.sh gives the window tests: every client that connects
gets it, also while the last one before it leaves (programs start right after others end)."""

import concurrent.futures
import os
import subprocess
import unittest

from driver import display_answers


def connect_many(count):
    failures = 0
    for _ in range(count):
        if not display_answers(os.environ):
            failures += 1
    return failures


class DisplayTest(unittest.TestCase):
    def test_the_display_answers_with_the_sessions_cookie_only(self):
        self.assertTrue(display_answers(os.environ))
        without_cookie = dict(os.environ, XAUTHORITY=os.devnull)
        self.assertFalse(display_answers(without_cookie))

    def test_clients_that_come_and_go_all_get_the_display(self):
        # Overlapping short clients leave the server without clients again and again: a
        # server that resets then refuses some of them.
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            failures = sum(pool.map(connect_many, [60] * 4))
        self.assertEqual(failures, 0)

    def test_the_session_bus_is_our_own(self):
        address = os.environ.get("DBUS_SESSION_BUS_ADDRESS", "")
        self.assertTrue(address)
        names = subprocess.run(
            ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
             "--method", "org.freedesktop.DBus.ListNames"], capture_output=True, text=True, timeout=10)
        self.assertEqual(names.returncode, 0, names.stderr)
        self.assertNotIn("com.parlune.app", names.stdout)


if __name__ == "__main__":
    unittest.main()
