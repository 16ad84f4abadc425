#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Reads the application through AT-SPI, as a screen reader does: a real window under Xvfb on a
private session bus. Typing «5 km in miles» must make its result readable (the caret line's
result and the results column), and toggling "Open at login" through the accessibility action
must write the autostart entry. Run as: dbus-run-session -- python3 accessibility.py TAMSU_APP
Exits 77 (skipped) when Xvfb, xdotool or pyatspi is missing."""
import os, shutil, subprocess, sys, tempfile, time

SKIP = 77


# The waits only bound a failure: under the sanitizers, beside a full test run on a busy machine,
# the window has been seen to take over 30 s to appear.
def wait_for(what, seconds=60):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        found = what()
        if found:
            return found
        time.sleep(0.1)
    return None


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


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: accessibility.py TAMSU_APP")
    if not (shutil.which("Xvfb") and shutil.which("xdotool")):
        print("skipped: needs Xvfb and xdotool")
        return SKIP
    try:
        import pyatspi
    except ImportError:
        print("skipped: needs python3-pyatspi")
        return SKIP
    root = tempfile.mkdtemp(prefix="tamsu-at-")
    dirs = {k: os.path.join(root, k) for k in ("home", "config", "data", "cache", "runtime")}
    for d in dirs.values():
        os.makedirs(d)
    os.chmod(dirs["runtime"], 0o700)
    display = next(":%d" % n for n in range(300, 400)
                   if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n))
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "QT_", "WAYLAND"))}
    env.update(HOME=dirs["home"], XDG_CONFIG_HOME=dirs["config"], XDG_DATA_HOME=dirs["data"],
               XDG_CACHE_HOME=dirs["cache"], XDG_RUNTIME_DIR=dirs["runtime"], DISPLAY=display,
               LANG="en_US.UTF-8", LC_ALL="en_US.UTF-8", TZ="UTC", QT_QPA_PLATFORM="xcb",
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    app = None
    failures = []
    try:
        if not wait_for(lambda: os.path.exists("/tmp/.X11-unix/X" + display[1:]), 60):
            print("skipped: Xvfb did not start")
            return SKIP
        log = open(os.path.join(root, "app.log"), "wb")
        app = subprocess.Popen([sys.argv[1]], env=env, stdout=log, stderr=log)
        xdo = lambda *a: subprocess.run(["xdotool", *map(str, a)], env=env, capture_output=True,
                                        timeout=60).stdout.decode().strip()
        wid = wait_for(lambda: xdo("search", "--onlyvisible", "--pid", app.pid).splitlines()[:1], 120)
        if not wid:
            failures.append("no window within 120 s")
            return 1
        wid = wid[0]

        desktop = pyatspi.Registry.getDesktop(0)

        def application():
            for i in range(desktop.childCount):
                a = desktop.getChildAtIndex(i)
                try:
                    if a and a.get_process_id() == app.pid:
                        return a
                except Exception:
                    pass
            return None

        tamsu = wait_for(application, 120)
        if not tamsu:
            failures.append("the application is not on the accessibility bus")
            return 1

        def editor():
            for n in walk(tamsu):
                try:
                    if n.getRole() == pyatspi.ROLE_TEXT and n.getState().contains(pyatspi.STATE_EDITABLE):
                        return n
                except Exception:
                    pass
            return None

        text = wait_for(editor)
        if not text:
            failures.append("no editable text in the window")
            return 1
        xdo("windowactivate", "--sync", wid)
        xdo("windowfocus", "--sync", wid)
        xdo("key", "--window", wid, "ctrl+End")
        xdo("key", "--window", wid, "Return")
        xdo("type", "--delay", "20", "5 km in miles")

        if not wait_for(lambda: text.description == "3.11 mi"):
            failures.append("the caret line's result is not the editor's description: %r" % text.description)

        def column_item():
            for n in walk(tamsu):
                try:
                    if n.getRole() in (pyatspi.ROLE_LABEL, pyatspi.ROLE_STATIC) and n.name == "3.11 mi":
                        return n
                except Exception:
                    pass
            return None

        item = wait_for(column_item)
        if not item:
            failures.append("no item of the results column reads 3.11 mi")
        elif item.description != "5 km in miles":
            failures.append("the result's item is described as %r" % item.description)

        # The settings page, then the switch named by its row.
        xdo("key", "--window", wid, "ctrl+comma")

        def login_switch():
            for n in walk(tamsu):
                try:
                    if n.name == "Open at login" and n.getRole() in (pyatspi.ROLE_TOGGLE_BUTTON,
                                                                     pyatspi.ROLE_CHECK_BOX,
                                                                     pyatspi.ROLE_PUSH_BUTTON):
                        return n
                except Exception:
                    pass
            return None

        switch = wait_for(login_switch)
        if not switch:
            failures.append("no control named \"Open at login\"")
            return 1
        action = switch.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        toggle = next((i for i, n in enumerate(names) if n.lower() in ("toggle", "press", "click")), None)
        if toggle is None:
            failures.append("the switch offers no toggle action: %r" % names)
            return 1
        action.doAction(toggle)
        entry = os.path.join(dirs["config"], "autostart", "tamsu.desktop")
        if not wait_for(lambda: os.path.exists(entry)):
            failures.append("toggling \"Open at login\" wrote no autostart entry")
        if not wait_for(lambda: switch.getState().contains(pyatspi.STATE_CHECKED), 30):
            failures.append("the switch does not report itself checked")
        return 1 if failures else 0
    finally:
        for f in failures:
            print("FAIL:", f)
        if not failures:
            print("accessibility: results and settings read and used through AT-SPI")
        if app:
            app.terminate()
            try:
                app.wait(10)
            except subprocess.TimeoutExpired:
                app.kill()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
