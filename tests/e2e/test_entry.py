"""The process entry: the program module it loads from a file of the user's cache (or, where that
folder cannot hold an executable, from memory), also on kernels that refuse executable memfds, and
a debugger that can see into the running program."""

import os
import re
import shutil
import signal
import subprocess
import time
import unittest

from desktop import wait_until, x_windows
from driver import HANG_GUARD, Program, single_instance_owner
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


DAY = 24 * 60 * 60
OTHER_USER = 4242


class ModuleFile(ProgramTest):
    def setUp(self):
        super().setUp()
        self.cache = os.path.join(self.tmp, "cache")
        self.folder = os.path.join(self.cache, "parlune")

    def start_here(self):
        app = self.start(XDG_CACHE_HOME=self.cache)
        return mapped_module(app.pid)

    def stop_here(self):
        self.app.stop()
        self.app = None

    def output(self):
        self.log.flush()
        with open(self.log.name, errors="replace") as f:
            return f.read()

    def test_first_start_writes_the_module_named_by_its_build_id_and_removes_builds_long_unused(self):
        os.makedirs(self.folder, mode=0o700)
        old = time.time() - 2 * DAY
        left = {
            # name: (days since last used, whether it stays)
            "program-0123456789abcdef0123.so": (2, False),
            ".program-0123456789abcdef0123.so.Ab12Cd": (2, False),
            "program-fedcba9876543210fedc.so": (0, True),  # another build, in use
            ".program-fedcba9876543210fedc.so.Xy34Zw": (0, True),  # another build's start writing it
            "notes.txt": (2, True),
        }
        for name, (days, _) in left.items():
            path = os.path.join(self.folder, name)
            with open(path, "w") as f:
                f.write("x")
            if days:
                os.utime(path, (old, old))
        path = self.start_here()
        self.assertIsInstance(path, str, f"module mappings: {path}")
        self.assertEqual(os.path.dirname(path), self.folder)
        name = os.path.basename(path)
        self.assertEqual(MODULE_NAME.fullmatch(name).group(1), build_id(path))
        self.assertEqual(os.stat(path).st_mode & 0o7777, 0o700)
        self.assertEqual(sorted(os.listdir(self.folder)), sorted([name] + [n for n, (_, stays) in left.items() if stays]))

    def test_a_start_marks_its_module_used(self):
        path = self.start_here()
        self.stop_here()
        old = time.time() - 2 * DAY
        os.utime(path, (old, old))
        self.assertEqual(self.start_here(), path)
        self.assertGreater(os.stat(path).st_mtime, old + DAY, "the module was not marked used")

    def test_a_damaged_module_file_is_written_again(self):
        path = self.start_here()
        self.stop_here()
        with open(path, "rb") as f:
            good = f.read()
        # Same size and mode, other bytes in the middle: only the content tells.
        with open(path, "r+b") as f:
            f.seek(len(good) // 2)
            f.write(b"\0" * 4096)
        self.assertEqual(self.start_here(), path)
        with open(path, "rb") as f:
            self.assertTrue(f.read() == good, "the module file was not written again")

    def test_only_a_folder_of_our_own_that_nobody_else_can_write_holds_the_module(self):
        def private(folder):
            os.makedirs(folder, mode=0o700)

        def with_mode(mode):
            def make(folder):
                os.makedirs(folder)
                os.chmod(folder, mode)
            return make

        def link(folder):
            target = folder + "-real"
            os.makedirs(target, mode=0o700)
            os.symlink(target, folder)

        def foreign(folder):
            private(folder)
            os.chown(folder, OTHER_USER, OTHER_USER)

        cases = [
            # (name, how the folder is found, umask of the start, where the module comes from, what the warning names)
            ("made by the start, whatever the umask", None, 0o277, "file", None),
            ("private", private, 0o022, "file", None),
            ("writable by the group", with_mode(0o770), 0o022, "memory", "is writable by others than its owner"),
            ("writable by everyone", with_mode(0o777), 0o022, "memory", "is writable by others than its owner"),
            ("a symbolic link to a private folder", link, 0o022, "memory", "is a symbolic link"),
            ("another user's", foreign if os.getuid() == 0 else None, 0o022, "memory", "belongs to another user"),
        ]
        for name, make, umask, source, warning in cases:
            with self.subTest(name):
                if make is None and source == "memory":
                    continue  # needs root to hand a folder to another user
                self.cache = os.path.join(self.tmp, name.replace(" ", "-").replace(",", "").replace("'", ""))
                self.folder = os.path.join(self.cache, "parlune")
                os.makedirs(self.cache)
                if make:
                    make(self.folder)
                self.log.truncate(0)
                self.log.seek(0)
                before = os.umask(umask)
                try:
                    module = self.start_here()
                finally:
                    os.umask(before)
                try:
                    output = self.output()
                    if source == "file":
                        self.assertIsInstance(module, str, f"module mappings: {module}")
                        self.assertEqual(os.path.dirname(module), self.folder)
                        self.assertEqual(os.stat(self.folder).st_mode & 0o7777, 0o700)
                        self.assertNotIn("running the program from memory", output)
                    else:
                        self.assertIn("memfd:parlune-program", module)
                        self.assertIn("running the program from memory", output)
                        self.assertIn(f"{self.folder} {warning}", output)
                        self.assertFalse([n for n in os.listdir(self.folder) if "program-" in n],
                                         "a module was written into the folder")
                finally:
                    self.stop_here()


SWAP_ON_LOAD = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The moment between the check of the module and its load: another file takes its name. */
void *dlopen(const char *file, int flags) {
  static int swapped;
  void *(*real)(const char *, int) = (void *(*)(const char *, int))dlsym(RTLD_NEXT, "dlopen");
  if (file && !swapped && (strstr(file, "/program-") || strncmp(file, "/proc/", 6) == 0)) {
    swapped = 1;
    if (rename(getenv("TEST_SWAP_FROM"), getenv("TEST_SWAP_TO")) != 0) perror("rename");
  }
  return real(file, flags);
}
"""

INTRUDER = r"""
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void ran(void) { close(open(getenv("TEST_INTRUDED"), O_CREAT | O_WRONLY, 0600)); }
void parlune_program_run(int argc, char **argv) { _exit(42); }
"""


class CheckedBytes(ProgramTest):
    def compile(self, name, source, *flags):
        src = os.path.join(self.tmp, name + ".c")
        with open(src, "w") as f:
            f.write(source)
        out = os.path.join(self.tmp, name + ".so")
        subprocess.run(["cc", "-shared", "-fPIC", "-o", out, src, *flags], check=True, timeout=HANG_GUARD)
        return out

    def test_the_module_loaded_is_the_one_that_was_checked(self):
        if not shutil.which("cc"):
            self.skipTest("needs a C compiler")
        cache = os.path.join(self.tmp, "cache")
        module = mapped_module(self.start(XDG_CACHE_HOME=cache).pid)
        self.app.stop()
        self.app = None
        self.assertIsInstance(module, str, f"module mappings: {module}")
        checked = os.stat(module).st_ino
        shim = self.compile("swap-on-load", SWAP_ON_LOAD, "-ldl")
        intruder = self.compile("intruder", INTRUDER)
        intruded = os.path.join(self.tmp, "intruded")
        env = dict(os.environ)
        env.update(self.env(XDG_CACHE_HOME=cache, LD_PRELOAD=shim, TEST_SWAP_FROM=intruder, TEST_SWAP_TO=module,
                            TEST_INTRUDED=intruded))
        p = subprocess.Popen([BINARY], env=env, cwd=self.tmp, stdout=self.log, stderr=self.log)
        try:
            # The module shows its window; the intruder ends the process as it loads.
            wait_until(lambda: p.poll() is not None or x_windows())
            self.assertFalse(os.path.exists(intruded), "the file that took the module's name was loaded")
            self.assertIsNone(p.poll(), f"the program ended with {p.returncode}")
            with open(f"/proc/{p.pid}/maps") as f:
                inodes = {int(line.split()[4]) for line in f if "program-" in line}
            self.assertEqual(inodes, {checked})
        finally:
            p.terminate()
            p.wait(HANG_GUARD)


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
