"""What a desktop does to the program from outside: the window manager's close request,
the tray host's menu clicks (over the indicator's D-Bus menu) and the session bus's view
of who owns the single-instance name. Standard library, xdotool and gdbus only."""

import ctypes
import os
import re
import subprocess
import time

from driver import HANG_GUARD, single_instance_owner as name_owner_pid

def wait_until(fn, timeout=HANG_GUARD, step=0.05):
    deadline = time.time() + timeout
    while True:
        value = fn()
        if value or time.time() > deadline:
            return value
        time.sleep(step)


def x_windows(name="Parlune", visible=True):
    """The program's top-level windows with this title (the tray's stand-in icon window
    shares the title, not the class)."""
    cmd = ["xdotool", "search"] + (["--onlyvisible"] if visible else []) + ["--classname", "^parlune$"]
    out = subprocess.run(cmd, capture_output=True, text=True, timeout=HANG_GUARD)
    found = []
    for wid in out.stdout.split():
        title = subprocess.run(["xdotool", "getwindowname", wid], capture_output=True, text=True, timeout=HANG_GUARD)
        if title.stdout.strip() == name:
            found.append(wid)
    return found


def is_viewable(wid):
    info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True, timeout=HANG_GUARD).stdout
    return "Map State: IsViewable" in info


def geometry(wid):
    info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True, timeout=HANG_GUARD).stdout
    num = lambda key: int(re.search(key + r":\s+(-?\d+)", info).group(1))
    return {"x": num("Absolute upper-left X"), "y": num("Absolute upper-left Y"), "width": num("Width"),
            "height": num("Height")}


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def request_close(wid):
    """Sends WM_DELETE_WINDOW, as a window manager does for its close shortcut."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_XEvent)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    assert display, "no X display"
    ev = _XEvent()
    ev.xclient.type = 33  # ClientMessage
    ev.xclient.window = int(wid)
    ev.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
    ev.xclient.format = 32
    ev.xclient.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    ev.xclient.data[1] = 0  # CurrentTime
    x.XSendEvent(display, int(wid), 0, 0, ctypes.byref(ev))
    x.XFlush(display)
    x.XCloseDisplay(display)


def gdbus(dest, path, method, *args, limit=HANG_GUARD):
    try:
        out = subprocess.run(["gdbus", "call", "--session", "--timeout", str(limit), "--dest", dest, "--object-path",
                              path, "--method", method, *args], capture_output=True, text=True, timeout=limit + 10)
    except subprocess.TimeoutExpired:
        return None
    return out.stdout if out.returncode == 0 else None


def _bus(method, *args):
    return gdbus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus." + method, *args)


class TrayMenu:
    """The indicator's exported menu, as a tray host reads and clicks it."""

    def __init__(self, pid, item="main"):
        self.dest = self.path = None
        names = re.findall(r"'(:[0-9.]+)'", _bus("ListNames") or "")
        for unique in names:
            got = _bus("GetConnectionUnixProcessID", unique)
            if not got or int(re.search(r"uint32 (\d+)", got).group(1)) != pid:
                continue
            # Some connections of a process serve nothing and never answer: a short wait each
            # (the caller asks again while the menu is not found).
            menu = gdbus(unique, f"/org/ayatana/NotificationItem/{item}", "org.freedesktop.DBus.Properties.Get",
                         "org.kde.StatusNotifierItem", "Menu", limit=2)
            if menu:
                self.dest = unique
                self.path = re.search(r"objectpath '([^']+)'", menu).group(1)
                return

    def items(self):
        """[(dbusmenu id, label)] of the top level."""
        layout = gdbus(self.dest, self.path, "com.canonical.dbusmenu.GetLayout", "0", "int32 -1", "[]")
        return [(int(i), label) for i, label in re.findall(r"\((\d+), \{[^}]*'label': <'([^']*)'>", layout or "")]

    def click(self, label):
        ids = [i for i, text in self.items() if text == label]
        assert ids, f"no menu item {label}: {self.items()}"
        return gdbus(self.dest, self.path, "com.canonical.dbusmenu.Event", str(ids[0]), "clicked", "<0>", "0")


class BusMonitor:
    """Watches the session bus (dbus-monitor) while the with-block runs; answers how a
    method call was answered, whatever the time it took."""

    def __init__(self, path):
        self.path = path

    def __enter__(self):
        self.out = open(self.path, "w")
        self.proc = subprocess.Popen(["dbus-monitor", "--session"], stdout=self.out, stderr=subprocess.DEVNULL)
        # A monitor loses its own name once the bus has made it one.
        if not wait_until(lambda: "member=NameLost" in self.text() or self.proc.poll() is not None):
            raise AssertionError("dbus-monitor did not start")
        if self.proc.poll() is not None:
            raise AssertionError("dbus-monitor ended")
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait(10)
        self.out.close()

    def text(self):
        with open(self.path, errors="replace") as f:
            return f.read()

    def answers(self, member):
        """[(kind, sender of the call)] for each call of member seen: kind is "method return",
        "error <name>" or None while unanswered."""
        lines = self.text().splitlines()
        calls = []
        for line in lines:
            m = re.match(r"method call .*sender=(\S+) .*serial=(\d+) .*member=" + re.escape(member) + r"$", line)
            if m:
                calls.append((m.group(1), m.group(2)))
        found = []
        for sender, serial in calls:
            kind = None
            for line in lines:
                m = re.match(r"(method return|error) .*destination=" + re.escape(sender) + r" .*reply_serial=" + serial +
                             r"(\s|$)", line)
                if m:
                    name = re.search(r"error_name=(\S+)", line)
                    kind = f"error {name.group(1)}" if name else m.group(1)
                    break
            found.append((kind, sender))
        return found
