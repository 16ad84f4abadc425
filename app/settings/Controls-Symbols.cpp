// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/Icons.h"
#include "app/settings/Controls.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>
#include <map>

// The shared symbol drawings where they have the name, and small drawings of our own for the
// rest of the page's symbols. Each of ours fills a square box with simple shapes in one colour,
// at the sizes the page uses (10 to 14 pixels).
namespace tamsu::app::Controls {

namespace {

using Draw = std::function<void(QPainter&, const QRectF&, const QColor&)>;

// Round caps and joins soften the line ends and corners. The width is in painter units, so callers
// pass a fraction of the box's width to let strokes scale with the symbol: 0.1 of a 12-pixel box
// is 1.2.
QPen pen(const QColor& c, double width)
{
    QPen p(c, width);
    p.setCapStyle(Qt::RoundCap);
    p.setJoinStyle(Qt::RoundJoin);
    return p;
}

// The point at (x, y) in a 0…1 square mapped into the box.
QPointF at(const QRectF& b, double x, double y)
{
    return {b.left() + x * b.width(), b.top() + y * b.height()};
}

// The last two numbers are a size, not the far corner: (0.12, 0.12, 0.76, 0.76) leaves a margin of
// 0.12 on all four sides.
QRectF part(const QRectF& b, double x, double y, double w, double h)
{
    return {at(b, x, y), QSizeF(w * b.width(), h * b.height())};
}

// Strokes with a pen of its own, so it works although drawSymbol has switched the painter's pen
// off.
void checkmark(QPainter& p, const QRectF& b, const QColor& c, double width)
{
    QPainterPath tick;
    tick.moveTo(at(b, 0.28, 0.52));
    tick.lineTo(at(b, 0.44, 0.68));
    tick.lineTo(at(b, 0.72, 0.34));
    p.strokePath(tick, pen(c, width));
}

// Built on the first call and kept. Each drawing starts with the pen off and the brush as the
// caller left it, so it sets what it needs; it may leave pen, brush and font changed because
// drawSymbol restores them. A name that Icons also has never gets here.
const std::map<QString, Draw>& drawings()
{
    // clang-format 14 crashes aligning this table of lambdas.
    // clang-format off
    static const std::map<QString, Draw> table = {
        {"square.fill",
         [](QPainter& p, const QRectF& b, const QColor& c) {
             p.setBrush(c);
             p.drawRoundedRect(part(b, 0.12, 0.12, 0.76, 0.76), b.width() * 0.14,
                               b.width() * 0.14);
         }},
        {"aqi.medium",
         [](QPainter& p, const QRectF& b, const QColor& c) {
             p.setBrush(c);
             struct Dot {
                 double x, y, r;
             };
             // Centre and radius as fractions of the box. The dots differ in size and stay apart,
             // so they read as separate grains.
             static const Dot dots[] = {
                 Dot{0.3, 0.35, 0.16}, Dot{0.66, 0.3, 0.12}, Dot{0.5, 0.68, 0.2},
                 Dot{0.2, 0.72, 0.1},  Dot{0.82, 0.66, 0.1},
             };
             for (const Dot& d : dots) {
                 p.drawEllipse(at(b, d.x, d.y), d.r * b.width(), d.r * b.height());
             }
         }},
        {"drop.fill",
         [](QPainter& p, const QRectF& b, const QColor& c) {
             QPainterPath d;
             d.moveTo(at(b, 0.5, 0.06));
             d.cubicTo(at(b, 0.62, 0.3), at(b, 0.84, 0.46), at(b, 0.84, 0.64));
             // Qt counts angles counterclockwise from three o'clock, so 0 with a sweep of -180
             // runs clockwise from the right side through the bottom (y 0.94) to the left side.
             // The box spans x 0.16 to 0.84, matching the ends of the two curves; arcTo bridges
             // the small step from y 0.64 to the arc's start at 0.62 with a line.
             d.arcTo(part(b, 0.16, 0.3, 0.68, 0.64), 0, -180);
             d.cubicTo(at(b, 0.16, 0.46), at(b, 0.38, 0.3), at(b, 0.5, 0.06));
             p.fillPath(d, c);
         }},
        {"drop",
         [](QPainter& p, const QRectF& b, const QColor& c) {
             QPainterPath d;
             d.moveTo(at(b, 0.5, 0.08));
             d.cubicTo(at(b, 0.62, 0.3), at(b, 0.82, 0.46), at(b, 0.82, 0.64));
             // The outline sits a little inside the filled drop's shape because the stroke adds
             // half its width outside the path: the bottom at 0.92 reaches 0.97 with a stroke of
             // 0.1.
             d.arcTo(part(b, 0.18, 0.32, 0.64, 0.6), 0, -180);
             d.cubicTo(at(b, 0.18, 0.46), at(b, 0.38, 0.3), at(b, 0.5, 0.08));
             p.strokePath(d, pen(c, b.width() * 0.1));
         }},
        {"circle.lefthalf.filled",
         [](QPainter& p, const QRectF& b, const QColor& c) {
             const QRectF r = part(b, 0.1, 0.1, 0.8, 0.8);
             QPainterPath half;
             half.moveTo(r.center());
             // From the centre up to the top (90°), then 180° counterclockwise, which covers the
             // left half; a negative sweep would fill the right one.
             half.arcTo(r, 90, 180);
             half.closeSubpath();
             p.fillPath(half, c);
             p.setPen(pen(c, b.width() * 0.1));
             // drawSymbol clears the pen but not the brush, so a ring has to clear it here or a
             // caller's brush would fill the other half too.
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(r);
         }},
        {"sun.max.fill",
         [](QPainter& p, const QRectF& b, const QColor& c) {
             p.setBrush(c);
             // Drawn before the pen is set, or the disc would gain an outline and close up on the
             // rays.
             p.drawEllipse(at(b, 0.5, 0.5), 0.2 * b.width(), 0.2 * b.height());
             p.setPen(pen(c, b.width() * 0.09));
             // Eight rays, 45° apart, from radius 0.32 to 0.44. The disc ends at 0.2 and a round
             // cap reaches in by 0.045, which leaves a gap of 0.075. For i = 1 a ray runs from
             // about (0.73, 0.73) to (0.81, 0.81), down and to the right since y grows downward.
             for (int i = 0; i < 8; ++i) {
                 const double a = i * M_PI / 4;
                 p.drawLine(at(b, 0.5 + 0.32 * std::cos(a), 0.5 + 0.32 * std::sin(a)),
                            at(b, 0.5 + 0.44 * std::cos(a), 0.5 + 0.44 * std::sin(a)));
             }
         }},
        {"moon.fill",
         [](QPainter& p, const QRectF& b, const QColor& c) {
             QPainterPath moon;
             moon.addEllipse(part(b, 0.1, 0.1, 0.8, 0.8));
             QPainterPath bite;
             // The bite reaches past the box (x up to 1.04), which does no harm: subtracting can
             // only take away from the moon. What stays is a crescent open to the upper right.
             bite.addEllipse(part(b, 0.38, 0.0, 0.66, 0.66));
             p.fillPath(moon.subtracted(bite), c);
         }},
        {"checkmark.circle.fill",
         [](QPainter& p, const QRectF& b, const QColor& c) {
             // The disc alone; its tick is drawn by a separate drawSymbol call with the name
             // ending in ".white", so the two can have different colours.
             p.setBrush(c);
             p.drawEllipse(part(b, 0.04, 0.04, 0.92, 0.92));
         }},
        {"textformat.size",
         [](QPainter& p, const QRectF& b, const QColor& c) {
             // Text is drawn with the pen, so the letters would not appear under the NoPen that
             // drawSymbol sets.
             p.setPen(c);
             QFont f = uiFont(b.height() * 0.8, 700);
             p.setFont(f);
             p.drawText(part(b, 0.0, 0.0, 0.62, 1.0), Qt::AlignCenter, QStringLiteral("A"));
             // The pixel size is a whole number that must be above 0: a 14-pixel box gives 7, and
             // a 1-pixel box would give 0 without the lower bound. The painter keeps its own copy
             // of the font, hence the second setFont.
             f.setPixelSize(std::max(1, int(b.height() * 0.55)));
             p.setFont(f);
             p.drawText(part(b, 0.52, 0.18, 0.48, 0.82), Qt::AlignCenter, QStringLiteral("A"));
         }},
        {"textformat.size.smaller",
         [](QPainter& p, const QRectF& b, const QColor& c) {
             p.setPen(c);
             p.setFont(uiFont(b.height() * 0.62, 600));
             p.drawText(b, Qt::AlignCenter, QStringLiteral("A"));
         }},
        {"textformat.size.larger",
         [](QPainter& p, const QRectF& b, const QColor& c) {
             p.setPen(c);
             p.setFont(uiFont(b.height() * 0.95, 600));
             p.drawText(b, Qt::AlignCenter, QStringLiteral("A"));
         }},
        {"number",
         [](QPainter& p, const QRectF& b, const QColor& c) {
             p.setPen(pen(c, b.width() * 0.1));
             p.drawLine(at(b, 0.4, 0.12), at(b, 0.32, 0.88));
             p.drawLine(at(b, 0.68, 0.12), at(b, 0.6, 0.88));
             p.drawLine(at(b, 0.14, 0.36), at(b, 0.86, 0.36));
             p.drawLine(at(b, 0.12, 0.64), at(b, 0.84, 0.64));
         }},
        {"pin.fill",
         [](QPainter& p, const QRectF& b, const QColor& c) {
             p.setBrush(c);
             p.drawEllipse(part(b, 0.3, 0.06, 0.4, 0.4));
             QPainterPath body;
             body.moveTo(at(b, 0.22, 0.56));
             body.lineTo(at(b, 0.78, 0.56));
             // The body's top edge at 0.3 lies inside the head, which ends at 0.46, so the two
             // merge without a seam. The pen for the needle is set last, so neither shape is
             // outlined.
             body.lineTo(at(b, 0.62, 0.3));
             body.lineTo(at(b, 0.38, 0.3));
             body.closeSubpath();
             p.fillPath(body, c);
             p.setPen(pen(c, b.width() * 0.1));
             p.drawLine(at(b, 0.5, 0.56), at(b, 0.5, 0.94));
         }},
        {"power",
         [](QPainter& p, const QRectF& b, const QColor& c) {
             p.setPen(pen(c, b.width() * 0.12));
             p.setBrush(Qt::NoBrush);
             // drawArc takes sixteenths of a degree. Starting at 60° and sweeping 300° clockwise
             // ends at 120°, which leaves a gap of 60° centred on the top for the stem.
             p.drawArc(part(b, 0.14, 0.18, 0.72, 0.72), 60 * 16, -300 * 16);
             p.drawLine(at(b, 0.5, 0.08), at(b, 0.5, 0.5));
         }},
        {"icloud.fill",
         [](QPainter& p, const QRectF& b, const QColor& c) {
             QPainterPath cloud;
             cloud.addEllipse(part(b, 0.08, 0.42, 0.36, 0.36));
             cloud.addEllipse(part(b, 0.26, 0.22, 0.46, 0.46));
             cloud.addEllipse(part(b, 0.56, 0.4, 0.36, 0.38));
             cloud.addRect(part(b, 0.26, 0.56, 0.48, 0.22));
             // The parts overlap, and a path's default odd-even fill would leave holes where two
             // of them meet; simplified() merges them into one outline first.
             p.fillPath(cloud.simplified(), c);
         }},
        {"keyboard",
         [](QPainter& p, const QRectF& b, const QColor& c) {
             p.setPen(pen(c, b.width() * 0.08));
             p.setBrush(Qt::NoBrush);
             // The corner radius is a fixed 1.5 units, unlike the other measures here, and does
             // not grow with the box.
             p.drawRoundedRect(part(b, 0.06, 0.24, 0.88, 0.54), 1.5, 1.5);
             p.setBrush(c);
             // Without this the frame's pen would also outline the keys and close the gaps of 0.08
             // between them.
             p.setPen(Qt::NoPen);
             for (int i = 0; i < 4; ++i) {
                 p.drawRect(part(b, 0.18 + i * 0.18, 0.36, 0.1, 0.1));
             }
             p.drawRect(part(b, 0.3, 0.56, 0.4, 0.09));
         }},
        {"terminal.fill",
         [](QPainter& p, const QRectF& b, const QColor& c) {
             p.setPen(pen(c, b.width() * 0.11));
             p.drawLine(at(b, 0.16, 0.28), at(b, 0.42, 0.5));
             // Two separate lines that share the point (0.42, 0.5); their round caps cover the
             // corner as a join would.
             p.drawLine(at(b, 0.42, 0.5), at(b, 0.16, 0.72));
             p.drawLine(at(b, 0.5, 0.74), at(b, 0.84, 0.74));
         }},
        {"globe",
         [](QPainter& p, const QRectF& b, const QColor& c) {
             p.setPen(pen(c, b.width() * 0.08));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(part(b, 0.08, 0.08, 0.84, 0.84));
             // The narrow ellipse has the same height as the outer circle, so they touch at the
             // poles and it reads as a pair of meridians.
             p.drawEllipse(part(b, 0.3, 0.08, 0.4, 0.84));
             p.drawLine(at(b, 0.08, 0.5), at(b, 0.92, 0.5));
             p.drawLine(at(b, 0.5, 0.08), at(b, 0.5, 0.92));
         }},
        {"globe.europe.africa.fill",
         [](QPainter& p, const QRectF& b, const QColor& c) {
             p.setPen(pen(c, b.width() * 0.08));
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(part(b, 0.08, 0.08, 0.84, 0.84));
             QPainterPath land;
             land.moveTo(at(b, 0.4, 0.2));
             land.lineTo(at(b, 0.66, 0.22));
             land.lineTo(at(b, 0.62, 0.44));
             land.lineTo(at(b, 0.7, 0.62));
             land.lineTo(at(b, 0.52, 0.86));
             land.lineTo(at(b, 0.44, 0.56));
             land.lineTo(at(b, 0.3, 0.46));
             land.closeSubpath();
             // fillPath uses only the given colour and ignores the pen, so the coast gets no
             // outline although the ring's pen is still set.
             p.fillPath(land, c);
         }},
        {"percent",
         [](QPainter& p, const QRectF& b, const QColor& c) {
             p.setPen(pen(c, b.width() * 0.1));
             p.setBrush(Qt::NoBrush);
             p.drawLine(at(b, 0.8, 0.14), at(b, 0.2, 0.86));
             // The ring is 0.24 across and its stroke 0.1 wide, so a hole of 0.14 stays open.
             p.drawEllipse(part(b, 0.12, 0.12, 0.24, 0.24));
             p.drawEllipse(part(b, 0.64, 0.64, 0.24, 0.24));
         }},
        {"textformat.123",
         [](QPainter& p, const QRectF& b, const QColor& c) {
             p.setPen(c);
             p.setFont(uiFont(b.height() * 0.62, 700));
             p.drawText(b, Qt::AlignCenter, QStringLiteral("123"));
         }},
        {"minus",
         [](QPainter& p, const QRectF& b, const QColor& c) {
             p.setPen(pen(c, b.width() * 0.14));
             p.drawLine(at(b, 0.2, 0.5), at(b, 0.8, 0.5));
         }},
        {"plus",
         [](QPainter& p, const QRectF& b, const QColor& c) {
             p.setPen(pen(c, b.width() * 0.14));
             // The same line and width as "minus", so the two match when shown side by side.
             p.drawLine(at(b, 0.2, 0.5), at(b, 0.8, 0.5));
             p.drawLine(at(b, 0.5, 0.2), at(b, 0.5, 0.8));
         }},
    };
    // clang-format on
    return table;
}

} // namespace

// Tries the badge's tick, then the shared icons, then the table above. A name that none of them
// knows draws nothing and reports nothing.
void drawSymbol(QPainter& p, const QRectF& box, const QString& name, const QColor& color)
{
    // Paired with the restore at the end: the drawings change pen, brush, font and render hints
    // freely, and an early return between the two would leak that state to the caller.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    if (name == QLatin1String("checkmark.circle.fill.white")) {
        // The selected tile's badge: a white circle's inner tick on the accent disc.
        checkmark(p, box, color, box.width() * 0.12);
    } else if (Icons::has(name)) {
        // On whole pixels: a drawing scaled by a fraction of a pixel loses its thin strokes.
        const int side = std::max(1, static_cast<int>(std::lround(box.width())));
        // A square around the box's centre, with its side taken from the width alone: left 10.3
        // and width 13.6 give a side of 14 and a centre of 17.1, so the left edge lands on 10.
        const QRectF snapped(std::round(box.center().x() - side / 2.0),
                             std::round(box.center().y() - side / 2.0), side, side);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        Icons::paint(p, snapped, name, color);
    } else if (auto it = drawings().find(name); it != drawings().end()) {
        // Our own drawings get the box as it is, without rounding, since their strokes are painted
        // directly at its size.
        it->second(p, box, color);
    }
    p.restore();
}

} // namespace tamsu::app::Controls
