// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/look/Material.h"

#include "app/platform/Prefs.h"
#include "app/platform/StoredSettings.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <xcb/xcb.h>

namespace tamsu::app {

// ---- TintView ----

TintView::TintView(QWidget* parent)
    : QWidget(parent)
{
    // paintEvent() supplies the whole background. If Qt filled the widget with an opaque palette
    // colour first, a translucent tint would lie over that and not over what is behind the window.
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

void TintView::setColor(const QColor& color)
{
    if (color == fill) {
        return;
    }
    fill = color;
    update();
}

void TintView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // The fill is blended over what is there, so its alpha decides how much shows through. Only
    // the exposed rectangle is painted.
    painter.fillRect(event->rect(), fill);
}

void TintView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        update();
    }
}

namespace Materials {

namespace {

// Empty means the real system is asked; a value, even false, replaces its answer in compositing().
std::optional<bool>& compositingOverride()
{
    static std::optional<bool> value;
    return value;
}

// The connection belongs to Qt, so callers must not close it. It is null without an application
// object or on a platform other than X11.
xcb_connection_t* x11()
{
    if (auto* native =
            qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        return native->connection();
    }
    return nullptr;
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name, bool onlyIfExists)
{
    // With onlyIfExists the server answers XCB_ATOM_NONE for a name nobody has registered, and
    // otherwise it creates the atom. The reply is waited for, so each call costs a round trip to
    // the server.
    const auto cookie =
        xcb_intern_atom(connection, onlyIfExists, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    // xcb hands over replies allocated with malloc, for the caller to free; a failed request gives
    // null, which free() accepts.
    free(reply);
    return found;
}

// KWin blurs what lies behind a window that carries this property (an empty region is the
// whole window); compositors that do not know the atom never created it.
void blurHint(QWidget* window, bool blur)
{
    xcb_connection_t* connection = x11();
    // Without a native window there is nothing to carry the property, and winId() further down
    // would force one into being.
    if (!connection || !window->windowHandle()) {
        return;
    }
    const xcb_atom_t property = atom(connection, "_KDE_NET_WM_BLUR_BEHIND_REGION", true);
    if (property == XCB_ATOM_NONE) {
        return;
    }
    const auto id = static_cast<xcb_window_t>(window->winId());
    if (blur) {
        // Zero elements with a null pointer still create the property, with an empty value.
        // Replace mode makes repeated calls harmless.
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, property, XCB_ATOM_CARDINAL, 32,
                            0, nullptr);
    } else {
        xcb_delete_property(connection, id, property);
    }
    // xcb only queues requests, so without the flush the change could wait until something else is
    // sent.
    xcb_flush(connection);
}

} // namespace

const std::array<Material, 4>& all()
{
    static const std::array<Material, 4> cases = {Material::solid, Material::frosted,
                                                  Material::glass, Material::clearGlass};
    return cases;
}

std::optional<Material> fromRaw(int64_t raw)
{
    // The range is tested before the cast, so no Material outside the four named values is made: 3
    // gives clearGlass, 4 and -1 give nothing.
    if (raw < 0 || raw > 3) {
        return std::nullopt;
    }
    return static_cast<Material>(raw);
}

Material stored()
{
    return fromRaw(StoredSettings::material()).value_or(Material::solid);
}

double defaultTransparency(Material material)
{
    // Indexed by the raw value, so the order must follow the enum. For frosted the result is 1 -
    // 0.55 = 0.45.
    static constexpr double opacity[] = {1.0, 0.55, 0.35, 0.12};
    return 1 - opacity[static_cast<int>(material)];
}

double transparency(Material material)
{
    // An edited store may hold anything; an opacity must stay a fraction.
    const double value = StoredSettings::transparency(static_cast<int>(material));
    // The finite test comes first because clamp() would let a NaN through. An infinity also takes
    // the default, while 1.7 becomes 1 and -0.2 becomes 0.
    return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : defaultTransparency(material);
}

void setTransparency(Material material, double value)
{
    StoredSettings::transparencyKey(static_cast<int>(material))->write(value);
}

bool glassAvailable()
{
    return false;
}

Material effective(Material material)
{
    if ((material == Material::glass || material == Material::clearGlass) && !glassAvailable()) {
        return Material::frosted;
    }
    return material;
}

bool compositing()
{
    if (compositingOverride()) {
        return *compositingOverride();
    }
    const QString platform = QGuiApplication::platformName();
    // A prefix test, so that variants such as "wayland-egl" count too.
    if (platform.startsWith(QStringLiteral("wayland"))) {
        return true;
    }
    xcb_connection_t* connection = x11();
    if (!connection) {
        return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int screens = xcb_setup_roots_length(setup);
    for (int screen = 0; screen < screens; ++screen) {
        // A compositing manager owns one selection per screen, "_NET_WM_CM_S0" for the first. An
        // owner on one screen is enough for a yes.
        const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
        // The atom is created if need be, so the owner query has a valid name to ask about; a new
        // one simply has no owner.
        const xcb_atom_t selection = atom(connection, name.c_str(), false);
        const auto cookie = xcb_get_selection_owner(connection, selection);
        xcb_get_selection_owner_reply_t* reply =
            xcb_get_selection_owner_reply(connection, cookie, nullptr);
        const bool owned = reply && reply->owner != xcb_window_t(XCB_WINDOW_NONE);
        free(reply);
        if (owned) {
            return true;
        }
    }
    return false;
}

void setCompositingForTesting(std::optional<bool> composited)
{
    compositingOverride() = composited;
}

void prepareWindow(QWidget* window)
{
    // The attribute stays unset without a compositor, and apply() tests it, so such a window
    // remains solid even if a compositor starts later.
    if (compositing()) {
        window->setAttribute(Qt::WA_TranslucentBackground);
    }
}

Arrangement apply(QWidget* window, TintView* root, Material material, const QColor& background)
{
    // Both are needed: the attribute tells how the window was prepared, compositing() whether a
    // compositor is running now.
    const bool translucent = window->testAttribute(Qt::WA_TranslucentBackground) && compositing();
    Material shown = translucent ? effective(material) : Material::solid;
    QColor tint = background;
    tint.setAlphaF(1.0f);
    if (shown == Material::frosted) {
        // A glass kind has become frosted by here, so it uses the transparency stored for frosted,
        // not its own. At 0.45 the tint's alpha is 0.55.
        tint.setAlphaF(static_cast<float>(1 - transparency(Material::frosted)));
    }
    root->setColor(tint);
    // Called for solid as well, which removes a hint left by an earlier material.
    blurHint(window, shown != Material::solid);
    return {shown, translucent && shown != Material::solid, tint};
}

} // namespace Materials
} // namespace tamsu::app
