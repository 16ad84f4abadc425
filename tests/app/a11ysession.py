# SPDX-License-Identifier: GPL-3.0-or-later
"""A private desktop for the tests that read the application as a screen reader does: an Xvfb
that picks its own display number, folders of its own, the accessibility bus brought up and
asked for before the application starts, and the application found on that bus by its process.

Each step waits for the thing itself (Xvfb writing its display number, the bus answering, the
application among the desktop's children); the times only bound a failure."""
import os, shutil, subprocess, sys, tempfile, time

SKIP = 77


def pump():
    """Lets pyatspi take in what the bus sent meanwhile: the registry's news of applications
    that came or went, which its cache of the desktop's children follows."""
    try:
        from gi.repository import GLib
    except ImportError:
        return
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait_for(what, seconds=60):
    end = time.monotonic() + seconds
    while True:
        pump()
        found = what()
        if found or time.monotonic() >= end:
            return found
        time.sleep(0.05)


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(min(count, 500)):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def find(root, test):
    for n in walk(root):
        try:
            if test(n):
                return n
        except Exception:
            pass
    return None


class Session:
    """Usage: with Session(app_path) as s: ... s.app (Popen), s.tamsu (the AT-SPI application),
    s.xdo(...), s.env. Raises Skip when a tool is missing and Failed when a step fails."""

    class Skip(Exception):
        pass

    class Failed(Exception):
        pass

    def __init__(self, program, extra_env=None):
        self.program = program
        self.extra_env = extra_env or {}
        self.app = None
        self.xvfb = None
        self.others = []

    def __enter__(self):
        if not (shutil.which("Xvfb") and shutil.which("xdotool")):
            raise Session.Skip("needs Xvfb and xdotool")
        if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            raise Session.Skip("needs a session bus (run under dbus-run-session)")
        self.root = tempfile.mkdtemp(prefix="tamsu-at-")
        self.dirs = {k: os.path.join(self.root, k) for k in ("home", "config", "data", "cache", "runtime")}
        for d in self.dirs.values():
            os.makedirs(d)
        os.chmod(self.dirs["runtime"], 0o700)
        # Xvfb chooses a free display itself and writes its number once it listens: a number
        # chosen here from the sockets present could be taken by another test meanwhile, and
        # the socket of that other server would then look like ours.
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24",
                                      "-nolisten", "tcp", "-noreset"], pass_fds=(write,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as pipe:
            number = pipe.readline().strip()
        if not number.isdigit():
            raise Session.Skip("Xvfb did not start")
        self.display = ":" + number
        env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "QT_", "WAYLAND", "AT_SPI"))}
        env.update(HOME=self.dirs["home"], XDG_CONFIG_HOME=self.dirs["config"],
                   XDG_DATA_HOME=self.dirs["data"], XDG_CACHE_HOME=self.dirs["cache"],
                   XDG_RUNTIME_DIR=self.dirs["runtime"], DISPLAY=self.display, LANG="en_US.UTF-8",
                   LC_ALL="en_US.UTF-8", TZ="UTC", QT_QPA_PLATFORM="xcb",
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
        env.update(self.extra_env)
        self.env = env
        # The accessibility bus is started on the session bus's demand (org.a11y.Bus), with
        # the environment the session bus gives the programs it starts. Given no display, it
        # publishes its address on no root window: with the display this test was started from
        # it would write it there, where a client of another session reads it; with ours, Qt
        # 6.4 takes the address from there as it starts and connects, but never registers.
        subprocess.run(["dbus-update-activation-environment", "DISPLAY=" + self.display],
                       capture_output=True, timeout=120)
        # Asking for its address starts it, before the application starts: so nothing the
        # application sends as it starts goes to a bus not there yet, and its address is given
        # to our own clients (pyatspi, Orca) rather than looked up. Not to the application:
        # Qt 6.4 given AT_SPI_BUS_ADDRESS connects to that bus but never registers there.
        address = subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--reply-timeout=120000",
                                  "--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                                 capture_output=True, timeout=180).stdout.decode().strip()
        if not address:
            raise Session.Failed("the accessibility bus did not start")
        self.bus = address
        os.environ.update(DISPLAY=self.display, AT_SPI_BUS_ADDRESS=address)
        try:
            import pyatspi
        except ImportError:
            raise Session.Skip("needs python3-pyatspi")
        self.pyatspi = pyatspi
        self.desktop = pyatspi.Registry.getDesktop(0)
        # The registry answering (it is started on the accessibility bus's demand).
        if wait_for(lambda: self._desktop_answers(), 120) is None:
            raise Session.Failed("the accessibility registry does not answer")
        return self

    def _desktop_answers(self):
        try:
            return self.desktop.childCount >= 0 or None
        except Exception:
            return None

    def start(self):
        self.log = open(os.path.join(self.root, "app.log"), "wb")
        self.app = subprocess.Popen([self.program], env=self.env, stdout=self.log, stderr=self.log)
        # The application on the bus, found among the desktop's children by its process: a poll
        # of what is there, which an event sent before we listened cannot escape.
        def on_bus():
            self.alive()
            for i in range(self.desktop.childCount):
                try:
                    a = self.desktop.getChildAtIndex(i)
                    if a and a.get_process_id() == self.app.pid:
                        return a
                except Exception:
                    pass
            return None
        self.tamsu = wait_for(on_bus, 300)
        if not self.tamsu:
            raise Session.Failed("the application is not on the accessibility bus within 300 s")
        # The window: a frame of the application that is showing, then its X window, mapped.
        frame = wait_for(lambda: self.alive() or find(self.tamsu, lambda n: n.getRole() == self.pyatspi.ROLE_FRAME
                                                      and n.getState().contains(self.pyatspi.STATE_SHOWING)), 300)
        if not frame:
            raise Session.Failed("the application shows no window within 300 s")
        wid = wait_for(lambda: self.alive() or self.xdo("search", "--onlyvisible", "--pid", self.app.pid).splitlines()[:1], 300)
        if not wid:
            raise Session.Failed("the application's window is not mapped within 300 s")
        self.wid = wid[0]
        return self.tamsu

    def alive(self):
        if self.app.poll() is not None:
            raise Session.Failed("the application exited with %s" % self.app.returncode)
        return None

    def xdo(self, *args):
        return subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True,
                              timeout=120).stdout.decode().strip()

    def focus(self):
        self.xdo("windowactivate", "--sync", self.wid)
        self.xdo("windowfocus", "--sync", self.wid)

    def keys(self, *names):
        for name in names:
            self.xdo("key", "--window", self.wid, name)

    def type(self, text):
        self.xdo("type", "--window", self.wid, "--delay", "30", text)

    # Runs another client of the bus (a screen reader), given the bus's address.
    def spawn(self, args, **kw):
        p = subprocess.Popen(args, env=dict(self.env, AT_SPI_BUS_ADDRESS=self.bus), **kw)
        self.others.append(p)
        return p

    def app_log(self):
        try:
            self.log.flush()
            with open(os.path.join(self.root, "app.log"), "rb") as f:
                return f.read().decode(errors="replace")[-4000:]
        except Exception:
            return ""

    def __exit__(self, kind, value, tb):
        if kind is Session.Failed and self.app:
            sys.stdout.write("the application's output:\n" + self.app_log())
        for p in [self.app, *self.others]:
            if p and p.poll() is None:
                p.terminate()
                try:
                    p.wait(20)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait()
        shutil.rmtree(self.root, ignore_errors=True)
        return False


def run(check, program, passed):
    """Runs check(session, failures) in a Session of `program`; prints each failure, else
    `passed`. The exit status: 0, 1 on a failure, SKIP when a tool is missing."""
    failures = []
    try:
        with Session(program) as s:
            check(s, failures)
    except Session.Skip as e:
        print("skipped:", e)
        return SKIP
    except Session.Failed as e:
        failures.append(str(e))
    for f in failures:
        print("FAIL:", f)
    if not failures:
        print(passed)
    return 1 if failures else 0
