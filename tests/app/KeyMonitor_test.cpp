// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/KeyMonitor.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>

#include <gtest/gtest.h>
#include <string>

namespace tamsu::app {
namespace {

// Stands in for the application around KeyMonitor: plain flags hold what is open, and hooks()
// gives the monitor callbacks that read or change them and append to a log. A test sets the flags,
// builds a monitor from the hooks, sends it key events, then compares the result of handle and the
// log with what it expects. The log keeps the calls in order, so it shows both which action ran
// and that no other did. The callbacks capture the World by pointer, so it must stay in place and
// outlive the monitor's use of them.
struct World {
    bool panelOpen = false;
    bool settingsShown = false;
    int sheets = 3;
    std::string log;

    KeyMonitor::Hooks hooks()
    {
        KeyMonitor::Hooks h;
        h.panelOpen = [this] { return panelOpen; };
        h.settingsShown = [this] { return settingsShown; };
        // Clearing the flag matters as much as the log entry: the next Escape asks panelOpen again
        // and must find the panel closed.
        h.closePanel = [this] {
            panelOpen = false;
            log += "closePanel ";
        };
        h.toggleSettings = [this] {
            settingsShown = !settingsShown;
            log += "toggleSettings ";
        };
        h.sheetCount = [this] { return sheets; };
        // The index counts from zero, so Ctrl+1 logs "show0 ".
        h.showSheetAt = [this](int i) { log += "show" + std::to_string(i) + " "; };
        // The key is logged by its portable name without modifiers, so Ctrl+A reads "panelA " and
        // Return reads "panelReturn ".
        h.panelKey = [this](const QKeyEvent& event) {
            log += "panel" + QKeySequence(event.key()).toString().toStdString() + " ";
        };
        return h;
    }
};

// Goes in as the event's native modifiers, because Qt::KeyboardModifiers has no flag for caps
// lock.
constexpr quint32 capsLock = 0x2;

TEST(KeyMonitor, EscapeAndCtrlDigits)
{
    // One key press in a given state, with the expected return value of handle and the expected
    // log.
    struct Row {
        const char* name;
        int key;
        Qt::KeyboardModifiers mods;
        quint32 native;
        bool panel, settings;
        int sheets;
        // True means the key is used up and goes no further. It can be true with an empty log, as
        // for Ctrl with a keypad digit, which is swallowed without any action.
        bool handled;
        const char* log;
    };

    const Qt::KeyboardModifiers none = Qt::NoModifier, ctrl = Qt::ControlModifier;
    // The rows fix an order of precedence. Escape closes the panel, then the settings, whatever
    // the modifiers, and passes when neither is open. Ctrl with a digit comes next and wins even
    // over an open panel, but just with Ctrl alone, without caps lock, and for a sheet that
    // exists: with three sheets Ctrl+5 would be index 4, so it passes. Other keys go to the panel
    // if it is open and otherwise pass.
    const Row rows[] = {
        {"escape closes the panel first",   Qt::Key_Escape, none,                                       0,        true,  true,  3, true,
         "closePanel "                                                                                                                                     },
        {"escape then the settings",        Qt::Key_Escape, none,                                       0,        false, true,  3, true,
         "toggleSettings "                                                                                                                                 },
        {"escape with modifiers too",       Qt::Key_Escape, Qt::ShiftModifier | ctrl | Qt::AltModifier,
         capsLock,                                                                                                false, true,  3, true,  "toggleSettings "},
        {"escape with nothing open passes", Qt::Key_Escape, none,                                       0,        false, false, 3, false, ""               },
        {"ctrl+1 opens the first",          Qt::Key_1,      ctrl,                                       0,        false, false, 3, true,  "show0 "         },
        {"ctrl+3 opens the third",          Qt::Key_3,      ctrl,                                       0,        false, false, 3, true,  "show2 "         },
        {"ctrl+1 with one sheet swallows",  Qt::Key_1,      ctrl,                                       0,        false, false, 1, true,  "show0 "         },
        {"ctrl+5 with three sheets passes", Qt::Key_5,      ctrl,                                       0,        false, false, 3, false, ""               },
        {"ctrl+9 with nine",                Qt::Key_9,      ctrl,                                       0,        false, false, 9, true,  "show8 "         },
        {"ctrl+0 passes",                   Qt::Key_0,      ctrl,                                       0,        false, false, 9, false, ""               },
        {"ctrl+shift+1 passes",             Qt::Key_1,      ctrl | Qt::ShiftModifier,                   0,        false, false, 3, false, ""               },
        {"ctrl+alt+1 passes",               Qt::Key_1,      ctrl | Qt::AltModifier,                     0,        false, false, 3, false, ""               },
        {"ctrl+meta+1 passes",              Qt::Key_1,      ctrl | Qt::MetaModifier,                    0,        false, false, 3, false, ""               },
        {"keypad ctrl+1 does nothing",      Qt::Key_1,      ctrl | Qt::KeypadModifier,                  0,        false, false, 3,
         true,                                                                                                                            ""               },
        {"keypad ctrl+0 does nothing",      Qt::Key_0,      ctrl | Qt::KeypadModifier,                  0,        false, false, 3,
         true,                                                                                                                            ""               },
        {"keypad 1 alone types",            Qt::Key_1,      Qt::KeypadModifier,                         0,        false, false, 3, false, ""               },
        {"caps lock ctrl+1 passes",         Qt::Key_1,      ctrl,                                       capsLock, false, false, 3, false, ""               },
        {"plain 1 passes",                  Qt::Key_1,      none,                                       0,        false, false, 3, false, ""               },
        {"ctrl+a passes",                   Qt::Key_A,      ctrl,                                       0,        false, false, 3, false, ""               },
        {"a digit is the open panel's",     Qt::Key_3,      none,                                       0,        true,  false, 3, true,  "panel3 "        },
        {"return is the open panel's",      Qt::Key_Return, none,                                       0,        true,  false, 3, true,
         "panelReturn "                                                                                                                                    },
        {"down is the open panel's",        Qt::Key_Down,   none,                                       0,        true,  false, 3, true,  "panelDown "     },
        {"ctrl+a is the open panel's",      Qt::Key_A,      ctrl,                                       0,        true,  false, 3, true,  "panelA "        },
        {"ctrl+2 opens over the panel",     Qt::Key_2,      ctrl,                                       0,        true,  false, 3, true,  "show1 "         },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh World for each row keeps one row's log and toggled flags out of the next.
        World world;
        world.panelOpen = row.panel;
        world.settingsShown = row.settings;
        world.sheets = row.sheets;
        KeyMonitor monitor(world.hooks());
        // The two zeros are the native scan code and virtual key; the native modifiers come last.
        const QKeyEvent event(QEvent::KeyPress, row.key, row.mods, 0, 0, row.native);
        EXPECT_EQ(monitor.handle(event), row.handled);
        EXPECT_EQ(world.log, row.log);
    }
}

TEST(KeyMonitor, TwoEscapesCloseThePanelThenTheSettings)
{
    World world;
    world.panelOpen = true;
    world.settingsShown = true;
    KeyMonitor monitor(world.hooks());
    const QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_TRUE(monitor.handle(escape));
    EXPECT_TRUE(monitor.handle(escape));
    // Both flags are false by now, so the third Escape is left for others and adds nothing to the
    // log.
    EXPECT_FALSE(monitor.handle(escape));
    EXPECT_EQ(world.log, "closePanel toggleSettings ");
}

TEST(KeyMonitor, FiltersOnlyKeyPressesOfWatchedReceivers)
{
    World world;
    world.settingsShown = true;
    QObject watched, other;
    KeyMonitor::Hooks hooks = world.hooks();
    // Only the event filter's path needs this hook here; the tests that call handle directly leave
    // it unset.
    hooks.watches = [&](QObject* receiver) { return receiver == &watched; };
    KeyMonitor monitor(hooks);
    watched.installEventFilter(&monitor);
    // The filter sits on both objects, so it is the watches hook, not the installation, that keeps
    // the second one out.
    other.installEventFilter(&monitor);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    // The two events to be ignored go first, while the settings are shown. If either were handled,
    // the log would no longer be empty at the check below.
    QCoreApplication::sendEvent(&other, &escape);
    QCoreApplication::sendEvent(&watched, &release);
    EXPECT_EQ(world.log, "");
    // The same press that was ignored for the other object now acts, which shows that the receiver
    // made the difference.
    QCoreApplication::sendEvent(&watched, &escape);
    EXPECT_EQ(world.log, "toggleSettings ");
}

} // namespace
} // namespace tamsu::app
