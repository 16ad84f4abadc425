#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""app-outside.py: the application timed as a user sees it, from outside its process.

Each session starts build/bin/tamsu-app in a real window on a private Xvfb display, as a fresh user
(temporary HOME and XDG folders) whose only sheet is one built by bench/make-sheet.py, and reads
the screen back:

  keys    the caret goes to the end of the sheet's second line; pairs of keys "5" and BackSpace
          go in through XTEST, and each is timed from the key to the first change of the results
          column on screen; the median over all keys, per sheet size
  start   from exec to the last change of the painted window (a change of more than 0.2 % of its
          pixels, followed by 1.5 s without one); the median over several starts, per sheet
          size, and for an empty sheet
  idle    processor time per minute of a window left alone, with a 1,000-line sheet whose third
          line shows the clock
  long    (--long BYTES) a sheet of at least that many bytes: once it is loaded and evaluated
          (its memory no longer grows), the keys go in at its end; the first key after the load
          apart from the others, and the memory per line before the first key

    /usr/bin/python3 bench/app-outside.py                       (all, at 10 to 100,000 lines)
    /usr/bin/python3 bench/app-outside.py --sizes 10,1000 --keys 4 --starts 2 --idle 0
    /usr/bin/python3 bench/app-outside.py --sizes "" --starts 0 --idle 0 --long 50000000

Needs Xvfb, python3-xlib and python3-numpy. The machine should be otherwise idle: the figures are
wall-clock times.
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import json
import uuid

import numpy as np
from Xlib import X, XK, display as xdisplay
from Xlib.ext import xtest

HERE = os.path.dirname(os.path.abspath(__file__))
W, H = 1280, 800


class Screen:
    """A private Xvfb display with a connection for XTEST keys and screen reads."""

    def __init__(self):
        self.num = next(n for n in range(320, 400) if not os.path.exists("/tmp/.X11-unix/X%d" % n))
        self.name = ":%d" % self.num
        self.server = subprocess.Popen(
            ["Xvfb", self.name, "-screen", "0", "%dx%dx24" % (W, H), "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(500):
            if os.path.exists("/tmp/.X11-unix/X%d" % self.num):
                break
            time.sleep(0.01)
        time.sleep(0.3)
        self.d = xdisplay.Display(self.name)
        self.root = self.d.screen().root
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.d.sync()

    def close(self):
        self.d.close()
        self.server.terminate()
        self.server.wait(5)

    def grab(self, x, y, w, h):
        return self.root.get_image(x, y, w, h, X.ZPixmap, 0xFFFFFFFF).data

    def pixels(self, x, y, w, h):
        return np.frombuffer(self.grab(x, y, w, h), dtype=np.uint32).reshape(h, w)

    def key(self, name, mods=()):
        codes = [self.d.keysym_to_keycode(XK.string_to_keysym(m)) for m in mods]
        code = self.d.keysym_to_keycode(XK.string_to_keysym(name))
        for c in codes:
            xtest.fake_input(self.d, X.KeyPress, c)
        xtest.fake_input(self.d, X.KeyPress, code)
        xtest.fake_input(self.d, X.KeyRelease, code)
        for c in reversed(codes):
            xtest.fake_input(self.d, X.KeyRelease, c)
        self.d.sync()

    def click(self, x, y):
        xtest.fake_input(self.d, X.MotionNotify, x=x, y=y)
        xtest.fake_input(self.d, X.ButtonPress, 1)
        xtest.fake_input(self.d, X.ButtonRelease, 1)
        self.d.sync()

    def park_pointer(self):
        xtest.fake_input(self.d, X.MotionNotify, x=W - 1, y=H - 1)
        self.d.sync()


def cpu_ticks(pid):
    try:
        fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except OSError:
        return 0


def status_kb(pid, field):
    """A memory figure of /proc/PID/status, in kB: VmRSS now, VmHWM its peak."""
    try:
        for line in open("/proc/%d/status" % pid):
            if line.startswith(field + ":"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def resident_kb(pid):
    return status_kb(pid, "VmRSS")


def rss_kb(pid):
    return status_kb(pid, "VmHWM")


class Session:
    """One start of the program as a fresh user whose only sheet is `text`."""

    def __init__(self, screen, program, text):
        self.screen = screen
        self.root = tempfile.mkdtemp(prefix="tamsu-outside-")
        dirs = {k: os.path.join(self.root, k) for k in ("home", "config", "data", "cache", "run")}
        for folder in dirs.values():
            os.makedirs(folder)
        os.chmod(dirs["run"], 0o700)
        sheets = os.path.join(dirs["data"], "Tamsu", "Sheets")
        os.makedirs(sheets)
        sid = str(uuid.uuid4()).upper()
        with open(os.path.join(sheets, sid + ".txt"), "w", encoding="utf-8") as f:
            f.write(text)
        with open(os.path.join(sheets, "index.json"), "w") as f:
            json.dump({"order": [sid], "current": sid}, f)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("XDG_", "QT_", "WAYLAND", "DBUS_SESSION"))}
        env.update(HOME=dirs["home"], XDG_CONFIG_HOME=dirs["config"], XDG_DATA_HOME=dirs["data"],
                   XDG_CACHE_HOME=dirs["cache"], XDG_RUNTIME_DIR=dirs["run"],
                   DISPLAY=screen.name, LANG="en_US.UTF-8", LC_ALL="en_US.UTF-8", TZ="UTC")
        screen.park_pointer()
        while screen.d.pending_events():
            screen.d.next_event()
        self.t0 = time.perf_counter()
        self.p = subprocess.Popen([program], env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  start_new_session=True)
        self.geom = None
        self.painted = None

    def wait_painted(self, settle=1.5, timeout=60):
        """Milliseconds from exec to the last change of the window before `settle` s of calm."""
        s = self.screen
        window = None
        while window is None and time.perf_counter() - self.t0 < timeout:
            while s.d.pending_events():
                ev = s.d.next_event()
                if ev.type == X.MapNotify and ev.event == s.root:
                    window = ev.window
            if self.p.poll() is not None:
                return None
            time.sleep(0.001)
        if window is None:
            return None
        g = window.get_geometry()
        at = window.translate_coords(s.root, 0, 0)
        x, y = max(0, -at.x), max(0, -at.y)
        self.geom = (x, y, min(g.width, W - x), min(g.height, H - y))
        x, y, w, h = self.geom
        threshold = max(50, int(w * h * 0.002))
        previous, last_change, shown = None, None, False
        while time.perf_counter() - self.t0 < timeout:
            t = time.perf_counter()
            a = s.pixels(x, y, w, h)
            if not shown and (a != a.flat[0]).any():
                shown, last_change = True, t
            elif shown and previous is not None and int((a != previous).sum()) > threshold:
                last_change = t
            previous = a
            if last_change is not None and t - last_change > settle:
                break
            time.sleep(0.002)
        self.painted = (last_change - self.t0) * 1e3 if last_change else None
        return self.painted

    def keys(self, pairs, at_end=False):
        """Milliseconds from each key to the first change of the results column."""
        s = self.screen
        wx, wy, ww, wh = self.geom
        s.click(wx + 120, wy + 150)
        time.sleep(0.3)
        if at_end:
            s.key("End", ("Control_L",))
        else:
            s.key("Home", ("Control_L",))
            s.key("Down")
            s.key("End")
        time.sleep(0.8)
        x, y, w, h = wx + ww // 2, wy + 50, ww // 2 - 40, wh - 90
        times = []
        for _ in range(pairs):
            for name in ("5", "BackSpace"):
                before = s.grab(x, y, w, h)
                start = time.perf_counter()
                s.key(name)
                while time.perf_counter() - start < 5:
                    if s.grab(x, y, w, h) != before:
                        times.append((time.perf_counter() - start) * 1e3)
                        break
                time.sleep(0.5)
        return times

    def wait_settled(self, calm=4, timeout=300):
        """Seconds from exec until the memory has not grown for `calm` seconds: a long sheet is
        then in the document and evaluated."""
        last, since = resident_kb(self.p.pid), time.perf_counter()
        while time.perf_counter() - self.t0 < timeout and self.p.poll() is None:
            time.sleep(0.25)
            now = resident_kb(self.p.pid)
            if now > last + 1024:
                last, since = now, time.perf_counter()
            elif time.perf_counter() - since > calm:
                return since - self.t0
        return None

    def idle_cpu_per_minute(self, seconds):
        time.sleep(3)
        t0 = cpu_ticks(self.p.pid)
        time.sleep(seconds)
        return (cpu_ticks(self.p.pid) - t0) * 10 * 60 / seconds

    def close(self):
        if self.p.poll() is None:
            self.p.send_signal(signal.SIGTERM)
            try:
                self.p.wait(10)
            except subprocess.TimeoutExpired:
                self.p.kill()
                self.p.wait()
        shutil.rmtree(self.root, ignore_errors=True)


def sheet(lines, live=False):
    cmd = [sys.executable, os.path.join(HERE, "make-sheet.py"), str(lines)] + (["--live"] if live else [])
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


def median(values):
    return "%.1f" % statistics.median(values) if values else "-"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--program", default=os.path.join(HERE, "..", "build", "bin", "tamsu-app"))
    ap.add_argument("--sizes", default="10,1000,10000,100000", help="sheet sizes in lines")
    ap.add_argument("--keys", type=int, default=6, help="pairs of keys per size (0: none)")
    ap.add_argument("--starts", type=int, default=3, help="starts per size (0: none)")
    ap.add_argument("--idle", type=float, default=30, help="seconds left alone (0: none)")
    ap.add_argument("--long", type=int, default=0, help="bytes of a long sheet (0: none)")
    a = ap.parse_args()
    sizes = [int(s) for s in a.sizes.split(",") if s]
    screen = Screen()
    try:
        if a.starts:
            empty = []
            for _ in range(a.starts):
                session = Session(screen, a.program, "")
                empty.append(session.wait_painted())
                session.close()
            empty = [t for t in empty if t]
            print("start to painted window, empty sheet: median %s ms" % median(empty), flush=True)
        for size in sizes:
            text = sheet(size)
            if a.keys:
                session = Session(screen, a.program, text)
                if session.wait_painted():
                    times = session.keys(a.keys)
                    print("%7d lines: key to painted result median %s ms (min %s, max %s, %d keys)"
                          % (size, median(times), min(times, default=0), max(times, default=0),
                             len(times)), flush=True)
                session.close()
            if a.starts:
                starts, memory = [], 0
                for _ in range(a.starts):
                    session = Session(screen, a.program, text)
                    starts.append(session.wait_painted())
                    memory = max(memory, rss_kb(session.p.pid))
                    session.close()
                starts = [t for t in starts if t]
                print("%7d lines: start to painted window median %s ms, peak memory %d MB"
                      % (size, median(starts), memory // 1024), flush=True)
        if a.long:
            text = subprocess.run([sys.executable, os.path.join(HERE, "make-sheet.py"), "--bytes",
                                   str(a.long)], check=True, capture_output=True, text=True).stdout
            lines = text.count("\n") + 1
            session = Session(screen, a.program, text)
            painted = session.wait_painted(settle=3, timeout=120)
            settled = session.wait_settled()
            if painted and settled:
                per_line = resident_kb(session.p.pid) * 1024 / lines
                times = session.keys(max(a.keys, 2), at_end=True)
                print("%d lines (%d MB): window painted %.1f s, loaded and evaluated %.0f s, "
                      "%.0f bytes a line; first key %s ms, then median %s ms (max %.1f, %d keys)"
                      % (lines, len(text) // 1000000, painted / 1000, settled, per_line,
                         median(times[:1]), median(times[1:]), max(times[1:], default=0),
                         len(times)), flush=True)
            session.close()
        if a.idle:
            session = Session(screen, a.program, sheet(1000, live=True))
            if session.wait_painted():
                print("idle, 1,000 lines with a clock line: %.0f ms CPU per minute"
                      % session.idle_cpu_per_minute(a.idle), flush=True)
            session.close()
    finally:
        screen.close()


if __name__ == "__main__":
    main()
