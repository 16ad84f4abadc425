// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/KeyMonitor.h"

#include <QKeyEvent>

namespace tamsu::app {

namespace {

// Qt does not list Caps Lock among the modifiers; X11 reports it in the native state.
constexpr quint32 nativeLockMask = 0x2;

} // namespace

KeyMonitor::KeyMonitor(Hooks hooks, QObject* parent)
    : QObject(parent)
    , hooks(std::move(hooks))
{}

bool KeyMonitor::handle(const QKeyEvent& event)
{
    if (event.key() == Qt::Key_Escape) {
        if (hooks.panelOpen && hooks.panelOpen()) {
            hooks.closePanel();
            return true;
        }
        if (hooks.settingsShown && hooks.settingsShown()) {
            hooks.toggleSettings();
            return true;
        }
        return false;
    }
    // Ctrl with a keypad digit opens no sheet, and must not type the digit either: the text
    // view would take it as text, since only a plain Ctrl marks a key as a command.
    if (event.modifiers() == (Qt::ControlModifier | Qt::KeypadModifier) &&
        event.key() >= Qt::Key_0 && event.key() <= Qt::Key_9) {
        return true;
    }
    if (ctrlDigit(event)) {
        return true;
    }
    if (hooks.panelOpen && hooks.panelOpen()) {
        if (hooks.panelKey) {
            hooks.panelKey(event);
        }
        return true;
    }
    return false;
}

bool KeyMonitor::ctrlDigit(const QKeyEvent& event)
{
    if (event.modifiers() != Qt::ControlModifier || (event.nativeModifiers() & nativeLockMask)) {
        return false;
    }
    if (event.key() < Qt::Key_1 || event.key() > Qt::Key_9) {
        return false;
    }
    const int n = event.key() - Qt::Key_0;
    if (!hooks.sheetCount || hooks.sheetCount() < n) {
        return false;
    }
    hooks.showSheetAt(n - 1);
    return true;
}

bool KeyMonitor::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    if (hooks.watches && !hooks.watches(watched)) {
        return false;
    }
    return handle(*static_cast<QKeyEvent*>(event));
}

} // namespace tamsu::app
