#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What Orca says to a user of the real window: Orca runs on the window's private accessibility
bus with its speech written to its debug log ("SPEECH OUTPUT: '...'"), and keys are typed into
the window. A line typed must be followed by its result once it settles; moving the caret to
another line must speak that line's text and then its result.
Run as: dbus-run-session -- python3 orca-speech.py TAMSU_APP [--show]
(--show prints everything Orca said). Exits 77 (skipped) without Orca, Xvfb, xdotool or pyatspi."""
import os, re, shutil, subprocess, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from a11ysession import SKIP, run, wait_for  # noqa: E402


class Speech:
    """Orca's speech as it writes it to its debug log, read from a mark on."""

    def __init__(self, path):
        self.path = path
        self.mark = 0

    def said(self):
        try:
            with open(self.path, encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError:
            return []
        # Orca ends a phrase with a full stop for its pause: "36." for "36".
        return [p.strip().removesuffix(".") for p in re.findall(r"SPEECH OUTPUT: '(.*?)'", text[self.mark:])]

    def all(self):
        keep, self.mark = self.mark, 0
        try:
            return self.said()
        finally:
            self.mark = keep

    def forget(self):
        try:
            self.mark = os.path.getsize(self.path)
        except OSError:
            self.mark = 0

    # Waits until Orca has said each of `phrases`, in that order; what it said meanwhile.
    def wait(self, phrases, seconds=120):
        def heard():
            said = self.said()
            at = 0
            for p in phrases:
                while at < len(said) and said[at] != p:
                    at += 1
                if at == len(said):
                    return None
                at += 1
            return said
        return wait_for(heard, seconds), self.said()


# Orca as /usr/bin/orca starts it, but with its log written line by line (that one's is read only
# once a buffer fills) and beside any other Orca of this user (which that one refuses, on
# another session's bus as it may be, or kills with --replace).
def run_orca(prefs, log):
    from orca import debug, orca
    debug.debugLevel = debug.LEVEL_ALL
    debug.eventDebugLevel = debug.LEVEL_OFF
    debug.debugFile = open(log, "w", buffering=1)
    manager = orca.getSettingsManager()
    manager.activate(prefs, {})
    sys.path.insert(0, manager.getPrefsDir())
    return orca.main()


SHOW = False


def check(s, failures):
    log = os.path.join(s.root, "orca.log")
    prefs = os.path.join(s.root, "orca")
    os.makedirs(prefs)
    s.start()
    speech = Speech(log)
    s.spawn(["/usr/bin/python3", os.path.abspath(__file__), "--orca", prefs, log],
            stdout=open(os.path.join(s.root, "orca.out"), "wb"), stderr=subprocess.STDOUT)
    if not wait_for(lambda: "ORCA: Starting registry" in open(log, errors="replace").read()
                    if os.path.exists(log) else False, 300):
        failures.append("Orca did not start")
        return
    # Orca speaks the editor once the window is active and the editor focused.
    s.focus()
    if not wait_for(lambda: any(p.startswith("Sheet: ") for p in speech.said()), 300):
        failures.append("Orca said nothing of the window: %r" % speech.all()[-20:])
        return
    s.keys("ctrl+End", "Return")
    cases = [("12 * 3", "36"), ("5 km in miles", "3.11 mi")]
    for text, result in cases:
        speech.forget()
        s.type(text)
        heard, said = speech.wait([result])
        if not heard:
            failures.append("typing %r: Orca did not say %r: %r" % (text, result, said))
        elif said.count(result) != 1:
            failures.append("typing %r: Orca said %r more than once: %r" % (text, result, said))

        s.keys("Return")
    # Up to the line before: its text, then its result.
    speech.forget()
    s.keys("Up", "Up")
    heard, said = speech.wait(["12 * 3", "36"])
    if not heard:
        failures.append("Up to «12 * 3»: Orca did not say its text then its result: %r" % said)
    speech.forget()
    s.keys("Down")
    heard, said = speech.wait(["5 km in miles", "3.11 mi"])
    if not heard:
        failures.append("Down to «5 km in miles»: Orca did not say its text then its result: %r" % said)
    if SHOW:
        print("\n".join(speech.all()))


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--orca":
        return run_orca(sys.argv[2], sys.argv[3])
    if len(sys.argv) < 2:
        sys.exit("usage: orca-speech.py TAMSU_APP [--show]")
    if not shutil.which("orca"):
        print("skipped: needs orca")
        return SKIP
    global SHOW
    SHOW = "--show" in sys.argv[2:]
    return run(check, sys.argv[1], "orca: each result spoken as it settles and after its line")




if __name__ == "__main__":
    sys.exit(main())
