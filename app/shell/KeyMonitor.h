// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <functional>

class QKeyEvent;

namespace tamsu::app {

// The application's own keys, seen before any widget: Escape closes the sheets panel, else the
// settings page, whatever the modifiers; Ctrl with a digit 1 to 9 (exactly Ctrl: Shift, Alt,
// Meta, the keypad and Caps Lock each let the key pass) opens the sheet at that position; Ctrl
// with a keypad digit does nothing at all. While the sheets panel is open every other key is
// the panel's (it moves and opens rows; the hidden editor never sees a key). A handled key is
// swallowed; every other key passes on unchanged.
class KeyMonitor : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        std::function<bool()> panelOpen;
        std::function<bool()> settingsShown;
        std::function<void()> closePanel;
        std::function<void()> toggleSettings;
        std::function<int()> sheetCount;
        std::function<void(int index)> showSheetAt; // 0-based position in the list
        // A key while the panel is open, for the panel to act on or to ignore.
        std::function<void(const QKeyEvent& event)> panelKey;
        // Whether a key sent to this object is the window's (dialogs keep their own Escape).
        std::function<bool(QObject* receiver)> watches;
    };

    explicit KeyMonitor(Hooks hooks, QObject* parent = nullptr);

    // Acts on one key press; true when it was handled and must be swallowed.
    bool handle(const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool ctrlDigit(const QKeyEvent& event);

    Hooks hooks;
};

} // namespace tamsu::app
