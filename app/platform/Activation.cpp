// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/Activation.h"

#include <QGuiApplication>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace tamsu::app::Activation {

namespace {

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, void (*)(void*)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// A client message of ours to the root window, as window managers and launchers listen there.
void sendToRoot(xcb_connection_t* connection, xcb_window_t root, xcb_client_message_event_t event,
                uint32_t mask)
{
    event.response_type = XCB_CLIENT_MESSAGE;
    xcb_send_event(connection, 0, root, mask, reinterpret_cast<const char*>(&event));
}

// On X11: activation at the launch's time, then the end of its startup notification.
void finishX11Launch(QWidget* window, const QByteArray& startupId)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || !window) {
        return;
    }
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    if (screens.rem == 0) {
        return;
    }
    const xcb_window_t root = screens.data->root;
    const auto ours = static_cast<xcb_window_t>(window->winId());
    if (const uint32_t time = startupTime(startupId); time != 0) {
        xcb_client_message_event_t event{};
        event.format = 32;
        event.window = ours;
        event.type = atom(connection, "_NET_ACTIVE_WINDOW");
        event.data.data32[0] = 1; // asked for by the application
        event.data.data32[1] = time;
        sendToRoot(connection, root, event,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
    }
    // The message goes in pieces of 20 bytes, its final NUL included.
    const QByteArray message = startupRemoveMessage(startupId) + '\0';
    const xcb_atom_t first = atom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom(connection, "_NET_STARTUP_INFO");
    for (qsizetype at = 0; at < message.size(); at += 20) {
        xcb_client_message_event_t event{};
        event.format = 8;
        event.window = ours;
        event.type = at == 0 ? first : more;
        std::memcpy(event.data.data8, message.constData() + at,
                    static_cast<size_t>(std::min<qsizetype>(20, message.size() - at)));
        sendToRoot(connection, root, event, XCB_EVENT_MASK_PROPERTY_CHANGE);
    }
    xcb_flush(connection);
}

} // namespace

bool hideUnmaps()
{
    return onWayland();
}

void bringForward(QWidget* window, const QByteArray& activationToken, const QByteArray& startupId,
                  const std::function<void()>& show)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb") && !startupId.isEmpty()) {
        show();
        finishX11Launch(window, startupId);
        return;
    }
    if (!onWayland() || activationToken.isEmpty()) {
        show();
        return;
    }
    constexpr const char* name = "XDG_ACTIVATION_TOKEN";
    const bool had = qEnvironmentVariableIsSet(name);
    const QByteArray before = qgetenv(name);
    qputenv(name, activationToken);
    show();
    // Qt takes the variable out once it has used it; what it did not use goes.
    if (had) {
        qputenv(name, before);
    } else {
        qunsetenv(name);
    }
}

QByteArray startupRemoveMessage(const QByteArray& startupId)
{
    // A value with a space, a quote or a backslash is quoted, its quotes and backslashes
    // escaped.
    QByteArray value = startupId;
    if (value.contains(' ') || value.contains('"') || value.contains('\\')) {
        value.replace('\\', "\\\\").replace('"', "\\\"");
        value = '"' + value + '"';
    }
    return "remove: ID=" + value;
}

uint32_t startupTime(const QByteArray& startupId)
{
    const qsizetype at = startupId.lastIndexOf("_TIME");
    if (at < 0) {
        return 0;
    }
    bool ok = false;
    const uint32_t time = startupId.mid(at + 5).toUInt(&ok);
    return ok ? time : 0;
}

} // namespace tamsu::app::Activation
