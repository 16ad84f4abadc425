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
          line shows the clock: the user and system time of the process (it starts no others),
          from 3 s after the window's paint has been calm for 0.8 s, over --idle seconds; the
          same window and count as ../shared/tools/outside.py --idle, so that the two agree. The
          first of those seconds still hold the start's caret blinking (for 10 s after the caret
          last moved, two repaints a second): a shorter stretch weighs it more, and counting
          from later leaves it out, which makes a figure lower than the other tool's
  long    (--long BYTES) a sheet of at least that many bytes: once it is loaded and evaluated
          (its memory no longer grows), the keys go in at its end; the first key after the load
          apart from the others, and the memory per line before the first key
  propagate  the keys, in a sheet whose second line is "a = 12" and a line near its end reads
          "a * 2": every key changes a value read far below; also the processor time a key
  middle  a digit, then a line break, typed at the end of an amount in the middle of the sheet
          (the caret put there through the find bar) and taken back: its block's sum and the
          totals below change, and a line break moves every line below
  live    processor time per minute of a window left alone whose sheet's third line is
          "now in unix" (a result that changes every second), at 1,000 and 10,000 lines
  paste   a line "1+1+...+1" of 100,000 characters pasted at the end of a short sheet: from the
          key to the first change of the text column, then pairs of keys typed at its end, each
          timed to the change it makes in the text column
  line    starts with a sheet of one line: "1+1+...+1" of 20,000,000 characters, and "(" x 100,000
          "1" ")" x 100,000: from exec to the first and the last change of the painted window,
          then a pair of keys at the line's end
  panel   a user with 2,000 sheets opens the sheets panel (Ctrl+L): from the key to the first
          change of the window
  sheet   (--sheet-sizes) a sheet file (--sheet; by default tests/sheets/everyday-pages.txt,
          whose pages read the clock as users' sheets do) repeated to each size, "a = 12" on its
          second line and "a * 2" second from its end: the keys after "a = 12", each timed to
          the results column, with the processor time a key; the window left alone
          (--sheet-idle seconds, scaled to a minute); and, with "now in unix" third from its end
          (in view), the changes of the results column in --tick-seconds, one a second when the
          line ticks.
          --sheet make (or make:clocks) takes bench/make-sheet.py's sheet (with --clocks) instead

    /usr/bin/python3 bench/app-outside.py                       (all, at 10 to 100,000 lines)
    /usr/bin/python3 bench/app-outside.py --sizes 10,1000 --keys 4 --starts 2 --idle 0
    /usr/bin/python3 bench/app-outside.py --sizes "" --starts 0 --idle 0 --long 50000000
    /usr/bin/python3 bench/app-outside.py --sizes "" --starts 0 --idle 0 --propagate "" \\
        --line-start 0 --nesting 0 --panel 0                     (the paste only)
    /usr/bin/python3 bench/app-outside.py --only-sheet --keys 3 --sheet-idle 30
                                            (the sheet file only, at 10 to 100,000 lines)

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
import threading
import uuid

import numpy as np
from Xlib import X, XK, Xatom, display as xdisplay
from Xlib.ext import xtest
from Xlib.protocol import event as xevent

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


class Clipboard(threading.Thread):
    """Owns the display's CLIPBOARD and hands `text` to whoever asks for it (up to about 200 KB:
    one property, no incremental transfer)."""

    def __init__(self, screen, text):
        super().__init__(daemon=True)
        self.d = xdisplay.Display(screen.name)
        self.data = text.encode("utf-8")
        self.window = self.d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
        self.selection = self.d.intern_atom("CLIPBOARD")
        self.targets = self.d.intern_atom("TARGETS")
        self.utf8 = self.d.intern_atom("UTF8_STRING")
        self.window.set_selection_owner(self.selection, X.CurrentTime)
        self.d.sync()
        self.done = False
        self.start()

    def run(self):
        while not self.done:
            if not self.d.pending_events():
                time.sleep(0.002)
                continue
            ev = self.d.next_event()
            if ev.type != X.SelectionRequest:
                continue
            prop = ev.property or ev.target
            if ev.target == self.targets:
                ev.requestor.change_property(prop, Xatom.ATOM, 32,
                                             [self.targets, self.utf8, Xatom.STRING])
            elif ev.target in (self.utf8, Xatom.STRING):
                ev.requestor.change_property(prop, ev.target, 8, self.data)
            else:
                prop = X.NONE
            ev.requestor.send_event(xevent.SelectionNotify(
                time=ev.time, requestor=ev.requestor, selection=ev.selection, target=ev.target,
                property=prop))
            self.d.flush()

    def close(self):
        self.done = True
        self.join(2)
        self.d.close()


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
    """One start of the program as a fresh user whose sheets are `text` (one text or a list, the
    first the current sheet)."""

    def __init__(self, screen, program, text):
        self.screen = screen
        self.root = tempfile.mkdtemp(prefix="tamsu-outside-")
        dirs = {k: os.path.join(self.root, k) for k in ("home", "config", "data", "cache", "run")}
        for folder in dirs.values():
            os.makedirs(folder)
        os.chmod(dirs["run"], 0o700)
        sheets = os.path.join(dirs["data"], "Tamsu", "Sheets")
        os.makedirs(sheets)
        order = []
        for one in [text] if isinstance(text, str) else text:
            order.append(str(uuid.uuid4()).upper())
            with open(os.path.join(sheets, order[-1] + ".txt"), "w", encoding="utf-8") as f:
                f.write(one)
        with open(os.path.join(sheets, "index.json"), "w") as f:
            json.dump({"order": order, "current": order[0]}, f)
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
        self.first = None
        self.key_cpu_ms = 0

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
                self.first = (t - self.t0) * 1e3
            elif shown and previous is not None and int((a != previous).sum()) > threshold:
                last_change = t
            previous = a
            if last_change is not None and t - last_change > settle:
                break
            time.sleep(0.002)
        self.painted = (last_change - self.t0) * 1e3 if last_change else None
        return self.painted

    def keys(self, pairs, at_end=False, find=None, key="5"):
        """Milliseconds from each key to the first change of the results column; the processor
        time of all of them is in self.key_cpu_ms (per key). The caret goes to the end of line
        2, of the sheet, or of the line that holds the text `find` (through the find bar)."""
        s = self.screen
        wx, wy, ww, wh = self.geom
        s.click(wx + 120, wy + 150)
        time.sleep(0.3)
        if find:
            s.key("f", ("Control_L",))
            time.sleep(0.3)
            for ch in find:
                s.key(ch)
            time.sleep(0.5)
            s.key("Escape")
            time.sleep(0.3)
            s.key("End")
        elif at_end:
            s.key("End", ("Control_L",))
        else:
            s.key("Home", ("Control_L",))
            s.key("Down")
            s.key("End")
        time.sleep(0.8)
        x, y, w, h = wx + ww // 2, wy + 50, ww // 2 - 40, wh - 90
        times, cpu = [], 0
        for _ in range(pairs):
            for name in (key, "BackSpace"):
                before = s.grab(x, y, w, h)
                ticks = cpu_ticks(self.p.pid)
                start = time.perf_counter()
                s.key(name)
                while time.perf_counter() - start < 5:
                    if s.grab(x, y, w, h) != before:
                        times.append((time.perf_counter() - start) * 1e3)
                        break
                time.sleep(0.5)
                cpu += cpu_ticks(self.p.pid) - ticks
        self.key_cpu_ms = cpu * 10 / max(1, 2 * pairs)
        return times

    def text_change(self, press, timeout=60):
        """Milliseconds from press() to the first change of the text column that is more than
        the caret's blink (changed pixels in at least five columns), or None."""
        s = self.screen
        wx, wy, ww, wh = self.geom
        x, y, w, h = wx, wy + 40, int(ww * 0.66), wh - 80
        before = s.pixels(x, y, w, h)
        start = time.perf_counter()
        press()
        while time.perf_counter() - start < timeout:
            changed = (s.pixels(x, y, w, h) != before).any(axis=0).sum()
            if changed >= 5:
                return (time.perf_counter() - start) * 1e3
            time.sleep(0.002)
        return None

    def line_keys(self, pairs):
        """Milliseconds from each of pairs of keys "5" and BackSpace, typed where the caret is,
        to the change of the text column they make."""
        times = []
        for _ in range(pairs):
            for name in ("5", "BackSpace"):
                times.append(self.text_change(lambda: self.screen.key(name), timeout=120))
                time.sleep(0.5)
        return times

    def panel(self):
        """Milliseconds from Ctrl+L to the first change of the window that shows the sheets panel
        (more than 0.2 % of its pixels)."""
        s = self.screen
        x, y, w, h = self.geom
        s.click(x + 120, y + 150)
        time.sleep(1)
        before = s.pixels(x, y, w, h)
        start = time.perf_counter()
        s.key("l", ("Control_L",))
        while time.perf_counter() - start < 120:
            if int((s.pixels(x, y, w, h) != before).sum()) > w * h * 0.002:
                return (time.perf_counter() - start) * 1e3
            time.sleep(0.002)
        return None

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
        """The window left alone: its processor time per minute, from 3 s after wait_painted()
        (with settle=idle_settle) returned."""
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


# The calm (s) after which an idle measure starts its 3 s wait: outside.py's.
idle_settle = 0.8


def load():
    return "load %.1f" % os.getloadavg()[0]


def sheet(lines, live=False):
    cmd = [sys.executable, os.path.join(HERE, "make-sheet.py"), str(lines)] + (["--live"] if live else [])
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


def with_lines(text, changes):
    """The text with some of its lines (by index; negative from the end) replaced."""
    lines = text.split("\n")
    for at, line in changes.items():
        lines[at] = line
    return "\n".join(lines)


def propagating(lines):
    """A sheet whose second line sets a value that a line near its end reads."""
    return with_lines(sheet(max(lines, 6)), {1: "a = 12", -3: "a * 2"})


def marked_middle(lines):
    """A sheet with an amount in its middle that its block and the totals below add up, on a
    line found by the text "zq"."""
    text = sheet(max(lines, 6))
    return with_lines(text, {text.count("\n") // 2: "Tip zq 7 EUR"})


def seconds_live(lines):
    """A sheet whose third line shows a result that changes every second."""
    return with_lines(sheet(max(lines, 4)), {2: "now in unix"})


REALISTIC = os.path.join(HERE, "..", "tests", "sheets", "everyday-pages.txt")


def sheet_file(source, lines):
    """The sheet file `source` (or make-sheet.py's sheet, for "make" and "make:clocks") repeated
    to `lines` lines, "a = 12" on its second line and "a * 2" second from its end."""
    if source.startswith("make"):
        extra = ["--clocks"] if source == "make:clocks" else []
        text = subprocess.run([sys.executable, os.path.join(HERE, "make-sheet.py"),
                               str(max(lines, 4))] + extra,
                              check=True, capture_output=True, text=True).stdout
    else:
        with open(source, encoding="utf-8") as f:
            text = f.read()
    page = text.split("\n")
    if len(page) > 1 and page[-1] == "":
        page.pop()
    out = (page * (lines // len(page) + 1))[:max(lines, 4)]
    out[1] = "a = 12"
    out[-2] = "a * 2"
    return "\n".join(out)


def tick_changes(session, seconds):
    """Changes of the results column (up to the window's right edge, where the last digits of
    a result are) seen in `seconds` of a window left alone."""
    s = session.screen
    wx, wy, ww, wh = session.geom
    x, y, w, h = wx + ww // 2, wy + 50, ww // 2 - 2, wh - 90
    previous, changes, start = s.grab(x, y, w, h), 0, time.perf_counter()
    while time.perf_counter() - start < seconds:
        time.sleep(0.05)
        now = s.grab(x, y, w, h)
        if now != previous:
            changes += 1
            previous = now
    return changes


def sheet_case(screen, a):
    """The keys, the idle processor time and the ticks of the sheet file at each size."""
    name = os.path.basename(a.sheet) if not a.sheet.startswith("make") else a.sheet
    for size in sizes_of(a.sheet_sizes):
        text = sheet_file(a.sheet, size)
        if a.keys:
            session = Session(screen, a.program, text)
            if session.wait_painted(timeout=120):
                session.wait_settled(calm=2)
                times = session.keys(a.keys)
                print("%7d lines of %s: key to painted result %s, %.0f ms CPU a key"
                      % (size, name, figures(times), session.key_cpu_ms), flush=True)
            session.close()
        if a.sheet_idle:
            session = Session(screen, a.program, text)
            if session.wait_painted(settle=idle_settle, timeout=120):
                session.wait_settled(calm=2)
                print("%7d lines of %s, left alone: %.0f ms CPU per minute (%s)"
                      % (size, name, session.idle_cpu_per_minute(a.sheet_idle), load()),
                      flush=True)
            session.close()
        if a.tick_seconds:
            # Third from the end: a loaded sheet shows its end.
            session = Session(screen, a.program, with_lines(text, {-3: "now in unix"}))
            if session.wait_painted(settle=idle_settle, timeout=120):
                session.wait_settled(calm=2)
                print("%7d lines of %s, \u00abnow in unix\u00bb in view: %d changes of the "
                      "results in %d s" % (size, name, tick_changes(session, a.tick_seconds),
                                           a.tick_seconds), flush=True)
            session.close()


def sum_line(chars):
    return "1" + "+1" * max(0, (chars - 1) // 2)


def median(values):
    return "%.1f" % statistics.median(values) if values else "-"


def figures(times):
    done = [t for t in times if t is not None]
    late = len(times) - len(done)
    return "median %s ms (min %.1f, max %.1f, %d keys%s)" % (
        median(done), min(done, default=0), max(done, default=0), len(times),
        ", %d without a change" % late if late else "")


def sizes_of(text):
    return [int(n) for n in text.split(",") if n]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--program", default=os.path.join(HERE, "..", "build", "bin", "tamsu-app"))
    ap.add_argument("--sizes", default="10,1000,10000,100000", help="sheet sizes in lines")
    ap.add_argument("--keys", type=int, default=6, help="pairs of keys per size (0: none)")
    ap.add_argument("--starts", type=int, default=3, help="starts per size (0: none)")
    ap.add_argument("--idle", type=float, default=60, help="seconds left alone (0: none)")
    ap.add_argument("--long", type=int, default=0, help="bytes of a long sheet (0: none)")
    ap.add_argument("--propagate", default="10,1000,10000,100000",
                    help="sizes of the sheet whose edit changes a line far below (\"\": none)")
    ap.add_argument("--middle", default="100000",
                    help="sizes whose keys go into the middle line: a digit and a Return")
    ap.add_argument("--live", default="1000,10000",
                    help="sizes of the seconds-live sheet left alone --idle seconds (\"\": none)")
    ap.add_argument("--paste", type=int, default=100000,
                    help="characters of the line 1+1+...+1 pasted into a sheet (0: none)")
    ap.add_argument("--line-start", type=int, default=20000000,
                    help="characters of the one-line sheet 1+1+...+1 started with (0: none)")
    ap.add_argument("--nesting", type=int, default=100000,
                    help="depth of the one-line sheet (((...1...))) started with (0: none)")
    ap.add_argument("--panel", type=int, default=2000,
                    help="sheets of the user whose sheets panel is opened (0: none)")
    ap.add_argument("--sheet", default=REALISTIC,
                    help="the sheet file of the sheet case (make, make:clocks: make-sheet.py's)")
    ap.add_argument("--sheet-sizes", default="10,1000,10000,100000",
                    help="sizes the sheet file is repeated to (\"\": none)")
    ap.add_argument("--sheet-idle", type=float, default=60,
                    help="seconds the sheet file's window is left alone (0: none)")
    ap.add_argument("--tick-seconds", type=int, default=5,
                    help="seconds the ticks of a \"now in unix\" line are counted (0: none)")
    ap.add_argument("--only-sheet", action="store_true", help="the sheet case alone")
    a = ap.parse_args()
    if a.only_sheet:
        a.sizes = a.propagate = a.middle = a.live = ""
        a.starts = a.idle = a.long = a.paste = a.line_start = a.nesting = a.panel = 0
    sizes = sizes_of(a.sizes)
    screen = Screen()
    try:
        sheet_case(screen, a)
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
        for size in sizes_of(a.propagate) if a.keys else []:
            session = Session(screen, a.program, propagating(size))
            if session.wait_painted(timeout=120):
                session.wait_settled(calm=2)
                times = session.keys(a.keys)
                print("%7d lines, an edit read far below: key to painted result median %s ms "
                      "(min %.1f, max %.1f, %d keys), %.0f ms CPU a key"
                      % (size, median(times), min(times, default=0), max(times, default=0),
                         len(times), session.key_cpu_ms), flush=True)
            session.close()
        for size in sizes_of(a.middle) if a.keys else []:
            for key, what in (("5", "a digit"), ("Return", "a line break")):
                session = Session(screen, a.program, marked_middle(size))
                if session.wait_painted(timeout=120):
                    session.wait_settled(calm=2)
                    times = session.keys(a.keys, find="zq", key=key)
                    print("%7d lines, %s typed in the middle line: key to painted result %s, "
                          "%.0f ms CPU a key" % (size, what, figures(times), session.key_cpu_ms),
                          flush=True)
                session.close()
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
        if a.paste:
            # Pasted at the end of a short sheet, on a line of its own; the keys go in after it.
            clipboard = Clipboard(screen, sum_line(a.paste))
            session = Session(screen, a.program, sheet(10) + "\n")
            if session.wait_painted():
                x, y, w, h = session.geom
                screen.click(x + 120, y + 150)
                time.sleep(0.3)
                screen.key("End", ("Control_L",))
                time.sleep(0.8)
                ticks = cpu_ticks(session.p.pid)
                pasted = session.text_change(lambda: screen.key("v", ("Control_L",)), timeout=120)
                time.sleep(1)
                times = session.line_keys(max(1, a.keys // 2))
                print("a %d-character line pasted: painted %s ms; the keys after it %s; "
                      "%.0f ms CPU in all"
                      % (a.paste, "%.1f" % pasted if pasted is not None else "never",
                         figures(times), (cpu_ticks(session.p.pid) - ticks) * 10), flush=True)
            session.close()
            clipboard.close()
        starts = []
        if a.line_start:
            starts.append(("a %d-character line 1+1+...+1" % a.line_start, sum_line(a.line_start)))
        if a.nesting:
            starts.append(("the line (\u00d7%d 1 )\u00d7%d" % (a.nesting, a.nesting),
                           "(" * a.nesting + "1" + ")" * a.nesting))
        for name, text in starts:
            session = Session(screen, a.program, text)
            session.wait_painted(timeout=120)
            if session.p.poll() is not None:
                print("start with %s: the program ended with %d before it painted"
                      % (name, session.p.returncode), flush=True)
            elif session.first is None:
                print("start with %s: no window within 120 s (%d MB)"
                      % (name, resident_kb(session.p.pid) // 1024), flush=True)
            else:
                times = session.line_keys(1)
                print("start with %s: window painted %.2f s, last change %.2f s, peak memory %d MB; "
                      "keys at its end %s" % (name, session.first / 1000, session.painted / 1000,
                                              rss_kb(session.p.pid) // 1024, figures(times)),
                      flush=True)
            session.close()
        if a.panel:
            ten = sheet(10)
            texts = [with_lines(ten, {0: "# Sheet %d" % n}) for n in range(a.panel)]
            session = Session(screen, a.program, texts)
            if session.wait_painted(timeout=120):
                opened = session.panel()
                print("sheets panel with %d sheets: shown %s ms after the key"
                      % (a.panel, "%.1f" % opened if opened is not None else "never"),
                      flush=True)
            session.close()
        if a.idle:
            session = Session(screen, a.program, sheet(1000, live=True))
            if session.wait_painted(settle=idle_settle):
                print("idle, 1,000 lines with a clock line: %.0f ms CPU per minute (%s)"
                      % (session.idle_cpu_per_minute(a.idle), load()), flush=True)
            session.close()
            for size in sizes_of(a.live):
                session = Session(screen, a.program, seconds_live(size))
                if session.wait_painted(settle=idle_settle, timeout=120):
                    print("idle, %d lines with a line that changes every second: %.0f ms CPU "
                          "per minute (%s)" % (size, session.idle_cpu_per_minute(a.idle), load()),
                          flush=True)
                session.close()
    finally:
        screen.close()


if __name__ == "__main__":
    main()
