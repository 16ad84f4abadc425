#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Reads the application through AT-SPI, as a screen reader does: a real window under Xvfb on a
private session bus (a11ysession.py). Typing «5 km in miles» must make its result readable (the
caret line's result, the results column and the events a reader acts on: the notification in
the status bar shown once with the settled result, the column's children changing), the
controls must be named and typed as a reader expects, and toggling "Open at login" through the
accessibility action must write the autostart entry.
Run as: dbus-run-session -- python3 accessibility.py TAMSU_APP
Exits 77 (skipped) when Xvfb, xdotool or pyatspi is missing."""
import os, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from a11ysession import find, run, wait_for, walk  # noqa: E402


def check(s, failures):
    pyatspi = s.pyatspi
    events = []

    def heard(event):
        try:
            events.append((event.type, event.source.getRole(), event.source.name, event.detail1))
        except Exception:
            pass

    # Listening before the application starts, so no event of its can come first.
    for kind in ("object:state-changed:showing", "object:children-changed"):
        pyatspi.Registry.registerEventListener(heard, kind)
    tamsu = s.start()

    text = wait_for(lambda: find(tamsu, lambda n: n.getRole() == pyatspi.ROLE_TEXT
                                 and n.getState().contains(pyatspi.STATE_EDITABLE)))
    if not text:
        failures.append("no editable text in the window")
        return
    if not wait_for(lambda: text.name.startswith("Sheet: ")):
        failures.append("the editor is named %r, not \"Sheet: TITLE\"" % text.name)
    status = find(tamsu, lambda n: n.getRole() == pyatspi.ROLE_STATUS_BAR)
    if not status:
        failures.append("no status bar")
    s.focus()
    s.keys("ctrl+End", "Return")
    s.type("5 km in miles")

    if not wait_for(lambda: text.description == "3.11 mi"):
        failures.append("the caret line's result is not the editor's description: %r" % text.description)
    spoken = lambda: [e for e in events if e[0] == "object:state-changed:showing"
                      and e[1] == pyatspi.ROLE_NOTIFICATION and e[3] == 1]
    if not wait_for(lambda: any(e[2] == "3.11 mi" for e in spoken())):
        failures.append("no notification shown with the result: %r" % spoken())
    notification = find(tamsu, lambda n: n.getRole() == pyatspi.ROLE_NOTIFICATION)
    if notification and not (notification.parent and notification.parent.getRole() == pyatspi.ROLE_STATUS_BAR):
        failures.append("the notification is not in the status bar, so Orca would say \"notification\"")

    item = wait_for(lambda: find(tamsu, lambda n: n.getRole() in (pyatspi.ROLE_LABEL, pyatspi.ROLE_STATIC)
                                 and n.name == "3.11 mi"))
    if not item:
        failures.append("no item of the results column reads 3.11 mi")
    elif item.description != "5 km in miles":
        failures.append("the result's item is described as %r" % item.description)
    if not wait_for(lambda: any(e[0].startswith("object:children-changed:add") and e[1] == pyatspi.ROLE_LIST
                                for e in events)):
        failures.append("the results column sent no children-changed event")

    share = find(tamsu, lambda n: n.name == "Share" and n.getRole() in (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON))
    if not share:
        failures.append("no Share button")
    elif share.queryAction().nActions < 1:
        failures.append("the Share button offers no action")

    # The sheets panel: its buttons named, a row's summary readable.
    s.keys("ctrl+l")
    new = wait_for(lambda: find(tamsu, lambda n: n.name == "New Sheet" and n.getRole() == pyatspi.ROLE_PUSH_BUTTON
                                and n.getState().contains(pyatspi.STATE_SHOWING)))
    if not new:
        failures.append("no button named \"New Sheet\" in the sheets panel")
    if not find(tamsu, lambda n: n.name == "Delete Sheet" and n.getRole() == pyatspi.ROLE_PUSH_BUTTON):
        failures.append("no button named \"Delete Sheet\" in the sheets panel")
    if not wait_for(lambda: find(tamsu, lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON
                                 and " \u00b7 " in n.description)):
        failures.append("no sheet row reads its summary")
    s.keys("Escape")

    # The settings page: the pickers as radio buttons, the stepper's value, the switch.
    s.keys("ctrl+comma")
    login = wait_for(lambda: find(tamsu, lambda n: n.name == "Open at login" and n.getRole() in (
        pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_PUSH_BUTTON)))
    if not login:
        failures.append("no control named \"Open at login\"")
        return
    radios = []
    for n in walk(tamsu):
        try:
            if n.getRole() == pyatspi.ROLE_RADIO_BUTTON:
                radios.append((n.name, n.getState().contains(pyatspi.STATE_CHECKED)))
        except Exception:
            pass
    checked = [name for name, on in radios if on]
    names = [name for name, _ in radios]
    for wanted in ("Dark", "Light"):
        if wanted not in names:
            failures.append("no radio button %r among %r" % (wanted, names))
    if len(checked) < 3:
        failures.append("the theme, material and mode pickers check too few: %r" % checked)
    stepper = find(tamsu, lambda n: n.getRole() == pyatspi.ROLE_SPIN_BUTTON and n.name == "Decimals")
    if not stepper:
        failures.append("no spin button named \"Decimals\"")
    else:
        value = stepper.queryValue()
        if not (value.minimumValue == 0 and value.maximumValue == 10 and 0 <= value.currentValue <= 10):
            failures.append("the Decimals value is %r in %r..%r" % (value.currentValue, value.minimumValue, value.maximumValue))

    action = login.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    toggle = next((i for i, n in enumerate(names) if n.lower() in ("toggle", "press", "click")), None)
    if toggle is None:
        failures.append("the switch offers no toggle action: %r" % names)
        return
    action.doAction(toggle)
    entry = os.path.join(s.dirs["config"], "autostart", "tamsu.desktop")
    if not wait_for(lambda: os.path.exists(entry)):
        failures.append("toggling \"Open at login\" wrote no autostart entry")
    if not wait_for(lambda: login.getState().contains(pyatspi.STATE_CHECKED), 30):
        failures.append("the switch does not report itself checked")


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: accessibility.py TAMSU_APP")
    return run(check, sys.argv[1], "accessibility: results and settings read and used through AT-SPI")


if __name__ == "__main__":
    sys.exit(main())
