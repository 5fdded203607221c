"""Start-up against the real binary: the data and library folders chosen from the
environment, and the fatal messages."""

import os
import shutil
import subprocess
import unittest

from driver import HANG_GUARD, Program
from support import BINARY, ProgramTest, own_environ

NO_SUCH_UID = 4242  # a user id with no account entry, so with no home folder


class Folders(ProgramTest):
    def run_with(self, env, unset=(), cwd=None, binary=None):
        """Starts the program with exactly these folder variables; answers its libraryDir."""
        full = {**os.environ, **self.env()}
        for name in ("PARLUNE_DATA_DIR", "PARLUNE_LIBRARY_DIR", "XDG_DATA_HOME", *unset):
            full.pop(name, None)
        full["XDG_CONFIG_HOME"] = os.path.join(self.tmp, "config")
        full.update(env)
        app = Program(binary or BINARY, cwd=cwd)
        app.env = full
        app.log = self.log
        self.app = app
        app.start()
        app.wait_for_page()
        library = app.invoke("settings_get")["ok"]["libraryDir"]
        app.stop()
        self.app = None
        return library

    def test_folder_rules(self):
        t = self.tmp
        home = self.home
        cases = [
            # (name, environment, folder that must hold "cache", library default)
            ("data dir set", {"HOME": home, "PARLUNE_DATA_DIR": f"{t}/d1"}, f"{t}/d1", f"{home}/Parlune Games"),
            ("absolute XDG_DATA_HOME", {"HOME": home, "XDG_DATA_HOME": f"{t}/xdg"}, f"{t}/xdg/com.parlune.app",
             f"{home}/Parlune Games"),
            ("relative XDG_DATA_HOME is ignored", {"HOME": home, "XDG_DATA_HOME": "rel/xdg"},
             f"{home}/.local/share/com.parlune.app", f"{home}/Parlune Games"),
            ("library dir set", {"HOME": home, "PARLUNE_DATA_DIR": f"{t}/d2", "PARLUNE_LIBRARY_DIR": f"{t}/lib"},
             f"{t}/d2", f"{t}/lib"),
            ("data dir not UTF-8 counts as unset", {"HOME": home, "PARLUNE_DATA_DIR": os.fsdecode(b"/tmp/\xff"),
                                                     "XDG_DATA_HOME": f"{t}/xdg2"},
             f"{t}/xdg2/com.parlune.app", f"{home}/Parlune Games"),
        ]
        for name, env, data, library in cases:
            with self.subTest(name):
                self.assertEqual(self.run_with(env), library)
                self.assertTrue(os.path.isdir(os.path.join(data, "cache")), f"{data}/cache")

    def test_empty_data_dir_is_the_working_folder(self):
        work = os.path.join(self.tmp, "work")
        os.makedirs(work)
        library = self.run_with({"HOME": self.home, "PARLUNE_DATA_DIR": ""}, cwd=work)
        self.assertEqual(library, os.path.join(self.home, "Parlune Games"))
        self.assertTrue(os.path.isdir(os.path.join(work, "cache")))

    def no_home_binary(self):
        if os.getuid() != 0 or not shutil.which("setpriv"):
            self.skipTest("needs root and setpriv to run as a user without an account entry")
        # The other user reads the display's cookie from a copy it may read.
        xauth = os.path.join(self.tmp, "xauth")
        shutil.copy(os.environ["XAUTHORITY"], xauth)
        os.chmod(xauth, 0o644)
        os.chmod(self.tmp, 0o777)
        wrapper = os.path.join(self.tmp, "as-nobody.sh")
        with open(wrapper, "w") as f:
            f.write(
                "#!/bin/sh\n"
                f"XAUTHORITY={xauth} exec env -u HOME setpriv --reuid={NO_SUCH_UID} --regid={NO_SUCH_UID} "
                f'--clear-groups -- "{os.path.abspath(BINARY)}" "$@"\n'
            )
        os.chmod(wrapper, 0o755)
        return wrapper, xauth

    def test_without_a_home_the_library_goes_into_the_data_folder(self):
        wrapper, _ = self.no_home_binary()
        xdg = os.path.join(self.tmp, "xdg")
        os.makedirs(xdg, mode=0o777)
        os.chmod(xdg, 0o777)
        library = self.run_with({"XDG_DATA_HOME": xdg}, unset=("HOME",), binary=wrapper)
        self.assertEqual(library, os.path.join(xdg, "com.parlune.app", "Parlune Games"))

    def test_without_home_or_data_folder_start_up_is_fatal(self):
        wrapper, _ = self.no_home_binary()
        env = own_environ(self, drop=("HOME", "XDG_DATA_HOME", "PARLUNE_DATA_DIR"))
        run = subprocess.run([wrapper], env=env, capture_output=True, text=True, timeout=HANG_GUARD)
        self.assertEqual(run.returncode, 1)
        self.assertIn("app data dir: unknown path\n", run.stderr)


class Fatal(unittest.TestCase):
    def test_no_display_is_fatal(self):
        if not BINARY:
            self.skipTest("PARLUNE_BINARY is not set")
        env = own_environ(self, drop=("DISPLAY", "WAYLAND_DISPLAY"))
        run = subprocess.run([BINARY], env=env, capture_output=True, text=True, timeout=HANG_GUARD)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr.splitlines()[-1], "Failed to initialize gtk backend!")


if __name__ == "__main__":
    unittest.main()
