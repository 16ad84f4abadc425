// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/Activation.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>
#include <xcb/xcb.h>

namespace tamsu::app {
namespace {

// What the launcher's startup id tells: the message that ends its notification, and its time.
TEST(Activation, StartupIdGivesTheEndMessageAndTheTime)
{
    // The rows show that a blank, a quote or a backslash puts the id in quotes, with the last two
    // escaped. The time is what follows the last "_TIME", so the second row gives 42 and not 1. No
    // digits, a trailing letter or a value past 32 bits gives 0: 4294967295 still fits, 4294967296
    // does not.
    const struct {
        QByteArray id;
        QByteArray message;
        uint32_t time;
    } rows[] = {
        {"gnome-shell-1234-host-tamsu-0_TIME987654",
         "remove: ID=gnome-shell-1234-host-tamsu-0_TIME987654",                        987654     },
        {"kwin-5_TIME1_TIME42",                      "remove: ID=kwin-5_TIME1_TIME42", 42         },
        {"no time here",                             "remove: ID=\"no time here\"",    0          },
        {"a\"b\\c",                                  "remove: ID=\"a\\\"b\\\\c\"",     0          },
        {"ends_TIME",                                "remove: ID=ends_TIME",           0          },
        {"ends_TIME12x",                             "remove: ID=ends_TIME12x",        0          },
        {"big_TIME4294967295",                       "remove: ID=big_TIME4294967295",  4294967295u},
        {"over_TIME4294967296",                      "remove: ID=over_TIME4294967296", 0          },
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.id.toStdString());
        EXPECT_EQ(Activation::startupRemoveMessage(row.id), row.message);
        EXPECT_EQ(Activation::startupTime(row.id), row.time);
    }
}

// Off Wayland and X11 (here offscreen) the window is brought forward once, and the environment
// is left as it was.
TEST(Activation, ElsewhereOnlyShows)
{
    QWidget window;
    // Cleared first, so that a variable found set afterwards can have come from the call alone.
    qunsetenv("XDG_ACTIVATION_TOKEN");
    int shown = 0;
    Activation::bringForward(&window, "token", "id_TIME5", [&] { ++shown; });
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"));
    EXPECT_FALSE(Activation::hideUnmaps());
}

// Runs in a process of its own on the X server: a window brought forward for a launch.
TEST(ActivationChild, BringsForwardOnX11)
{
    // The variable carries the startup id and also opens the test: in an ordinary run of the whole
    // binary it is unset and the case skips.
    const QByteArray id = qgetenv("TAMSU_ACTIVATION_CHILD");
    if (id.isEmpty()) {
        GTEST_SKIP() << "runs only as the window process";
    }
    QWidget window;
    window.resize(200, 100);
    window.show();
    // A window that is not exposed within 60 s fails the case, and the parent sees that as a
    // nonzero exit code.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 60000));
    Activation::bringForward(&window, {}, id, [&] {
        window.raise();
        window.activateWindow();
    });
    // The parent searches the output for "window=" and reads up to the line end, because gtest
    // writes its own lines to the same stream.
    std::printf("window=%llu\n", static_cast<unsigned long long>(window.winId()));
}

// Interns the name and waits for the server's reply. The 0 asks for the atom to be created when it
// does not exist yet, so the listener can know a name before the child has used it. The reply is
// malloc memory and is released with free; without a reply the result is XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    const std::unique_ptr<xcb_intern_atom_reply_t, void (*)(void*)> reply(
        xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr),
        std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// On X11 what a window manager and a launcher listen for on the root window arrives: the
// request to activate our window at the launch's time, and the end of the startup notification
// in pieces, a long id with a space in it included.
TEST(Activation, X11LaunchIsActivatedAndItsNotificationEnded)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        GTEST_SKIP() << "no X display (CI starts Xvfb)";
    }
    xcb_connection_t* listener = xcb_connect(nullptr, nullptr);
    // xcb_connect returns a connection object even when it fails, so the error is asked for
    // separately and the object is still released.
    if (xcb_connection_has_error(listener)) {
        xcb_disconnect(listener);
        GTEST_SKIP() << "the display does not answer";
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(listener)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Selected before the child starts, because X does not repeat events for a client that begins
    // to listen later.
    xcb_change_window_attributes(listener, root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t active = atom(listener, "_NET_ACTIVE_WINDOW");
    const xcb_atom_t begin = atom(listener, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom(listener, "_NET_STARTUP_INFO");
    xcb_flush(listener);

    const QByteArray id = "tamsu test launcher-1234-a longer host name-tamsu-0_TIME4242";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // An id inherited from whatever started the test run must not reach the child beside the one
    // given here.
    env.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
    env.insert(QStringLiteral("TAMSU_ACTIVATION_CHILD"), QString::fromLatin1(id));
    child.setProcessEnvironment(env);
    // The child is this same test binary, narrowed to the one case that opens the window.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ActivationChild.BringsForwardOnX11")});

    QByteArray startup;
    std::vector<std::pair<xcb_window_t, uint32_t>> activations; // window, time
    bool ended = false;
    const auto collect = [&] {
        while (xcb_generic_event_t* event = xcb_poll_for_event(listener)) {
            // The top bit of response_type marks an event sent by another client, as these
            // messages are, and has to be masked off before comparing.
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                if (message->type == active) {
                    activations.emplace_back(message->window, message->data.data32[1]);
                } else if (message->type == begin || message->type == more) {
                    if (message->type == begin) {
                        startup.clear();
                    }
                    // A client message carries 20 bytes. The text expected below has 73 characters
                    // and a closing zero byte, 74 in all, so it arrives in four pieces, the last
                    // one padded. A begin message drops what was gathered before, and the zero
                    // byte marks the end.
                    startup.append(reinterpret_cast<const char*>(message->data.data8), 20);
                    ended = startup.contains('\0');
                }
            }
            std::free(event);
        }
    };
    // Both conditions are needed, as the child's exit and its messages reach this process by
    // different roads. The 120 s leave room for the child's own wait of 60 s.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            collect();
            return child.state() == QProcess::NotRunning && ended;
        },
        120000))
        << child.readAll().toStdString();
    const QByteArray output = child.readAllStandardOutput();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    xcb_disconnect(listener);

    EXPECT_EQ(startup.left(startup.indexOf('\0')),
              "remove: ID=\"tamsu test launcher-1234-a longer host name-tamsu-0_TIME4242\"");
    const qsizetype at = output.indexOf("window=");
    ASSERT_GE(at, 0) << output.toStdString();
    // 7 is the length of "window=", and the number ends at the next line break.
    const auto window = static_cast<xcb_window_t>(
        output.mid(at + 7, output.indexOf('\n', at) - at - 7).toULongLong());
    ASSERT_EQ(activations.size(), 1u)
        << "without a window manager Qt sets the focus and asks nothing";
    // The request has to name the child's own window and carry the 4242 from the end of the
    // startup id.
    EXPECT_EQ(activations[0], (std::pair<xcb_window_t, uint32_t>{window, 4242}));
}

} // namespace
} // namespace tamsu::app
