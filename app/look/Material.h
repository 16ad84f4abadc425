// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>

namespace tamsu::app {

// What lies behind the editor: a solid colour or a see-through window tinted with the theme.
// The raw values are stored under "material".
enum class Material {
    solid = 0,
    frosted = 1,
    glass = 2,
    clearGlass = 3,
};

// The window's root widget: filled with one colour over whatever the window shows behind it.
class TintView : public QWidget {
    Q_OBJECT

public:
    explicit TintView(QWidget* parent = nullptr);

    QColor color() const { return fill; }

    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QColor fill = Qt::transparent;
};

namespace Materials {

// Every material, in raw-value order.
const std::array<Material, 4>& all();
// The material of a raw value; nothing outside 0...3 (callers then use solid).
std::optional<Material> fromRaw(int64_t raw);
// The stored "material"; absent or invalid gives solid.
Material stored();

// The stored "transparency.N" of a material, kept within 0...1; absent gives the default
// 1 − [1, 0.55, 0.35, 0.12][N]. A stored text that is not a number reads as 0.
double transparency(Material material);
// Stores the value as it is (the settings control bounds it).
void setTransparency(Material material, double value);
double defaultTransparency(Material material);

// There is no glass material on this platform: the glass kinds show as frosted.
bool glassAvailable();
// The material the window really shows: glass kinds act as frosted.
Material effective(Material material);

// Whether a compositing manager can show translucent windows (X11: the _NET_WM_CM_Sn owner;
// Wayland always). Tests replace the answer.
bool compositing();
void setCompositingForTesting(std::optional<bool> composited);

// Makes a window translucent where that can be shown. Call once, before the window is first
// shown: X11 chooses a window's visual when its native window is created.
void prepareWindow(QWidget* window);

struct Arrangement {
    Material shown;   // what the window shows (solid without translucency)
    bool translucent; // the window lets what is behind it show through
    QColor tint;      // the root's fill
};

// Puts material M on the window: solid fills the root with the background opaquely; frosted
// (and the glass kinds) fill it with the background at the opacity 1 − transparency over the
// translucent window, with a blur hint where the compositor offers one. Without a compositor,
// or on a window that was not prepared, every material is solid. Only colours and hints change;
// the root and its content stay where they are.
Arrangement apply(QWidget* window, TintView* root, Material material, const QColor& background);

} // namespace Materials
} // namespace tamsu::app
