// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/HotKey.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>

#include <cstdlib>
#include <memory>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace tamsu::app::HotKey {

namespace {

// Claims Alt+Space from the X server with passive grabs on the first screen's root window and
// turns each matching key press into a call of the stored handler. The first registration runs the
// grab and installs an event filter on the application; later ones only swap the handler. The grab
// leaves the key codes in one shared state, and the filter reads them and the handler from there
// on each press.
constexpr xcb_keysym_t spaceSym = 0x0020;
constexpr uint16_t altMask = XCB_MOD_MASK_1;
// Caps Lock and Num Lock (Mod2 on every common keyboard map) must not stop the key.
constexpr uint16_t lockMasks[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                  XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
constexpr uint16_t modifierMasks = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_CONTROL |
                                   XCB_MOD_MASK_1 | XCB_MOD_MASK_2 | XCB_MOD_MASK_3 |
                                   XCB_MOD_MASK_4 | XCB_MOD_MASK_5;

struct State {
    std::function<void()> handler;
    // A keysym can sit on several keys, so there may be more than one code.
    std::vector<xcb_keycode_t> keycodes;
    bool attempted = false;
    // True only when each key code was grabbed under each lock combination; the grabs that did
    // succeed stay in force either way.
    bool grabbed = false;
};

State& state()
{
    static State s;
    return s;
}

// Sees every X event of the application, so it checks the key code and the modifiers itself.
class Filter : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t") {
            return false;
        }
        auto* event = static_cast<xcb_generic_event_t*>(message);
        // The high bit marks an event sent with SendEvent; masking it lets real and sent presses
        // compare alike.
        if ((event->response_type & 0x7f) != XCB_KEY_PRESS) {
            return false;
        }
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
        // The state also holds pointer button bits, which the first mask drops. Alt with Caps Lock
        // (0x08 | 0x02) then leaves 0x08 and matches; Alt with Shift (0x09) does not.
        const uint16_t mods = key->state & modifierMasks & ~(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2);
        const auto& s = state();
        bool ours = false;
        for (xcb_keycode_t code : s.keycodes) {
            ours = ours || code == key->detail;
        }
        if (!ours || mods != altMask) {
            return false;
        }
        if (s.handler) {
            s.handler();
        }
        return true;
    }
};

bool grab(xcb_connection_t* connection)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (screens.rem == 0) {
        return false;
    }
    const xcb_window_t root = screens.data->root;
    std::unique_ptr<xcb_key_symbols_t, void (*)(xcb_key_symbols_t*)> symbols(
        xcb_key_symbols_alloc(connection), xcb_key_symbols_free);
    if (!symbols) {
        return false;
    }
    std::unique_ptr<xcb_keycode_t, void (*)(void*)> codes(
        xcb_key_symbols_get_keycode(symbols.get(), spaceSym), std::free);
    if (!codes) {
        return false;
    }
    auto& s = state();
    for (const xcb_keycode_t* code = codes.get(); *code != XCB_NO_SYMBOL; ++code) {
        s.keycodes.push_back(*code);
    }
    bool all = !s.keycodes.empty();
    for (xcb_keycode_t code : s.keycodes) {
        for (uint16_t lock : lockMasks) {
            // X matches modifiers exactly, so each lock combination needs its own grab, four per
            // key code. The checked form hands a refusal to xcb_request_check instead of the event
            // queue.
            xcb_void_cookie_t cookie =
                xcb_grab_key_checked(connection, 1, root, altMask | lock, code, XCB_GRAB_MODE_ASYNC,
                                     XCB_GRAB_MODE_ASYNC);
            // BadAccess: another client (often the window manager's window menu) has the key.
            if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
                std::free(error);
                all = false;
            }
        }
    }
    return all;
}

} // namespace

void registerHotKey(std::function<void()> handler)
{
    auto& s = state();
    s.handler = std::move(handler);
    if (s.attempted) {
        return;
    }
    // Set before X11 is looked for: a call made without a connection uses up the single attempt.
    s.attempted = true;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) {
        return;
    }
    s.grabbed = grab(x11->connection());
    // Static because Qt keeps a bare pointer and takes no ownership.
    static Filter filter;
    qGuiApp->installNativeEventFilter(&filter);
}

bool isGrabbed()
{
    return state().grabbed;
}

} // namespace tamsu::app::HotKey
