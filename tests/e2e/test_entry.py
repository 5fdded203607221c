"""The process entry: the program module it loads from a file of the user's cache (or, where that
folder cannot hold an executable, from memory), also on kernels that refuse executable memfds, and
a debugger that can see into the running program."""

import os
import re
import shutil
import signal
import subprocess
import unittest

from driver import Program, single_instance_owner
from support import BINARY, ProgramTest

BUILD_TYPE = os.environ.get("PARLUNE_BUILD_TYPE", "")
MODULE_NAME = re.compile(r"program-([0-9a-f]{16,})\.so")


def mapped_module(pid):
    """The file the program module is mapped from, as /proc/PID/maps names it."""
    with open(f"/proc/{pid}/maps") as f:
        names = {line.split(None, 5)[5].strip() for line in f if len(line.split(None, 5)) == 6}
    found = [n for n in names if MODULE_NAME.search(os.path.basename(n)) or "memfd:parlune-program" in n]
    return found[0] if len(found) == 1 else found


def build_id(path):
    out = subprocess.run(["readelf", "-n", path], capture_output=True, text=True, check=True).stdout
    return re.search(r"Build ID: ([0-9a-f]+)", out).group(1)


class ModuleFile(ProgramTest):
    def setUp(self):
        super().setUp()
        self.cache = os.path.join(self.tmp, "cache")
        self.folder = os.path.join(self.cache, "parlune")

    def start_here(self):
        app = self.start(XDG_CACHE_HOME=self.cache)
        return mapped_module(app.pid)

    def test_first_start_writes_the_module_named_by_its_build_id_and_removes_other_builds(self):
        os.makedirs(self.folder)
        left = ["program-0123456789abcdef0123.so", ".program-0123456789abcdef0123.so.Ab12Cd", "notes.txt"]
        for name in left:
            with open(os.path.join(self.folder, name), "w") as f:
                f.write("x")
        path = self.start_here()
        self.assertIsInstance(path, str, f"module mappings: {path}")
        self.assertEqual(os.path.dirname(path), self.folder)
        name = os.path.basename(path)
        self.assertEqual(MODULE_NAME.fullmatch(name).group(1), build_id(path))
        self.assertEqual(os.stat(path).st_mode & 0o7777, 0o700)
        self.assertEqual(sorted(os.listdir(self.folder)), sorted([name, "notes.txt"]))

    def test_a_damaged_module_file_is_written_again(self):
        path = self.start_here()
        self.app.stop()
        self.app = None
        with open(path, "rb") as f:
            good = f.read()
        # Same size and mode, other bytes in the middle: only the content tells.
        with open(path, "r+b") as f:
            f.seek(len(good) // 2)
            f.write(b"\0" * 4096)
        self.assertEqual(self.start_here(), path)
        with open(path, "rb") as f:
            self.assertTrue(f.read() == good, "the module file was not written again")


NOEXEC_WRAPPER = """#!/bin/sh
# The program in a pid namespace of its own whose kernel refuses executable memfds.
exec unshare --pid --fork --mount-proc --kill-child sh -c '
  echo 2 > /proc/sys/vm/memfd_noexec || exit 97
  if [ -n "$TEST_CACHE_MOUNT" ]; then mount -t tmpfs -o "$TEST_CACHE_MOUNT" tmpfs "$XDG_CACHE_HOME" || exit 98; fi
  "$0" "$@"' "{binary}" "$@"
"""


def noexec_namespace_problem():
    """Why no pid namespace with vm.memfd_noexec=2 can be made here, or None."""
    if not shutil.which("unshare"):
        return "unshare is not installed"
    if not os.path.exists("/proc/sys/vm/memfd_noexec"):
        return "this kernel has no vm.memfd_noexec"
    try:
        probe = subprocess.run(
            ["unshare", "--pid", "--fork", "--mount-proc", "sh", "-c",
             "echo 2 > /proc/sys/vm/memfd_noexec && mount -t tmpfs tmpfs /mnt"],
            capture_output=True, text=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired) as err:
        return f"unshare failed: {err}"
    if probe.returncode != 0:
        return f"no private pid namespace with vm.memfd_noexec=2: {probe.stderr.strip()}"
    return None


class NoExecutableMemfds(ProgramTest):
    def setUp(self):
        super().setUp()
        problem = noexec_namespace_problem()
        if problem:
            self.skipTest(problem)
        self.wrapper = os.path.join(self.tmp, "in-namespace.sh")
        with open(self.wrapper, "w") as f:
            f.write(NOEXEC_WRAPPER.replace("{binary}", os.path.abspath(BINARY)))
        os.chmod(self.wrapper, 0o755)

    def test_the_program_starts_with_its_module_from_the_cache_or_from_memory(self):
        cases = [
            # (name, the cache folder's mount in the namespace, a file where the cache folder goes,
            #  where the module comes from, what the warning names)
            ("usable cache", "", False, "file", None),
            ("cache mounted noexec", "noexec", False, "memory", "mounted noexec"),
            ("cache mounted read-only", "ro", False, "memory", "(os error 30)"),
            ("cache folder is a file", "", True, "memory", "(os error 20)"),
        ]
        for name, mount, blocked, source, warning in cases:
            with self.subTest(name):
                cache = os.path.join(self.tmp, name.replace(" ", "-"))
                os.makedirs(cache)
                if blocked:
                    open(os.path.join(cache, "parlune"), "w").close()
                self.log.truncate(0)
                self.log.seek(0)
                self.app = Program(self.wrapper, env=self.env(XDG_CACHE_HOME=cache, TEST_CACHE_MOUNT=mount))
                self.app.log = self.log
                self.app.start()
                self.app.wait_for_page()
                pid = single_instance_owner()
                self.assertIsNotNone(pid)
                module = mapped_module(pid)
                if source == "file":
                    self.assertIsInstance(module, str, f"module mappings: {module}")
                    self.assertEqual(os.path.dirname(module), os.path.join(cache, "parlune"))
                else:
                    self.assertIn("memfd:parlune-program", module)
                self.log.flush()
                with open(self.log.name, errors="replace") as f:
                    output = f.read()
                if warning:
                    self.assertIn("running the program from memory", output)
                    self.assertIn(warning, output)
                else:
                    self.assertNotIn("running the program from memory", output)
                self.app.stop()
                self.app = None


class Debugger(ProgramTest):
    GDB_LIMIT = 180  # seconds: a hang guard, not a speed goal

    def test_gdb_attaches_names_our_frames_and_leaves_the_program_running(self):
        if not shutil.which("gdb"):
            self.skipTest("gdb is not installed")
        app = self.start()
        gdb = subprocess.Popen(
            ["gdb", "-nx", "-batch", "-iex", "set debuginfod enabled off", "-p", str(app.pid),
             "-ex", "thread apply all bt"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, start_new_session=True)
        try:
            output, _ = gdb.communicate(timeout=self.GDB_LIMIT)
        except subprocess.TimeoutExpired:
            os.killpg(gdb.pid, signal.SIGKILL)
            gdb.communicate()
            self.fail(f"gdb did not finish within {self.GDB_LIMIT} s")
        if "ptrace: Operation not permitted" in output:
            self.skipTest("this machine does not let gdb attach (ptrace refused)")
        self.assertEqual(gdb.returncode, 0, output[-3000:])
        self.assertRegex(output, r"\bapp::run\b", output[-3000:])
        if BUILD_TYPE in ("Debug", "RelWithDebInfo"):
            self.assertRegex(output, r"app::run\(.*\) at \S*src/app/run\.cpp:\d+", "no source lines for our frames")
        # Detached: the program answers its page again.
        self.assertIn("ok", app.invoke("platform"))


if __name__ == "__main__":
    unittest.main()
