// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/Icons.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace tamsu::app::Icons {

namespace {

// Holds a table of named vector drawings and rasterises one on request into a pixmap, an icon or a
// painter's target. Each table entry is a function that builds its layers of filled paths when
// called, with strokes already turned into outlines. The public functions look a name up in that
// table, and the pixmap, icon and paint calls end in render, which scales the layers to the pixel
// size and fills them in order. The table is built once on first use and not changed afterwards.
constexpr qreal box = 24.0; // the drawings' own square

// A path built step by step: Shape().move(6, 6).line(18, 18).
class Shape {
public:
    Shape& move(qreal x, qreal y)
    {
        path.moveTo(x, y);
        return *this;
    }

    Shape& line(qreal x, qreal y)
    {
        path.lineTo(x, y);
        return *this;
    }

    Shape& curve(qreal x1, qreal y1, qreal x2, qreal y2, qreal x, qreal y)
    {
        path.cubicTo(x1, y1, x2, y2, x, y);
        return *this;
    }

    Shape& close()
    {
        path.closeSubpath();
        return *this;
    }

    Shape& circle(qreal x, qreal y, qreal r)
    {
        path.addEllipse(QPointF(x, y), r, r);
        return *this;
    }

    Shape& ellipse(qreal x, qreal y, qreal rx, qreal ry)
    {
        path.addEllipse(QPointF(x, y), rx, ry);
        return *this;
    }

    Shape& rect(qreal x, qreal y, qreal w, qreal h, qreal r = 0.0)
    {
        path.addRoundedRect(QRectF(x, y, w, h), r, r);
        return *this;
    }

    // An arc of the circle around (x, y), from `start` degrees (counter-clockwise from three
    // o'clock) over `sweep` degrees, begun with a move.
    Shape& arc(qreal x, qreal y, qreal r, qreal start, qreal sweep)
    {
        const QRectF ring(x - r, y - r, 2 * r, 2 * r);
        path.arcMoveTo(ring, start);
        path.arcTo(ring, start, sweep);
        return *this;
    }

    // A line from the point at `inner` to the one at `outer` from (x, y), `degrees` round.
    Shape& ray(qreal x, qreal y, qreal inner, qreal outer, qreal degrees)
    {
        // The y axis points down, so growing degrees turn clockwise here, while arc counts
        // counter-clockwise.
        const qreal a = degrees * std::numbers::pi / 180.0;
        return move(x + inner * std::cos(a), y + inner * std::sin(a))
            .line(x + outer * std::cos(a), y + outer * std::sin(a));
    }

    // Open to the helpers, which need path operations that have no step of their own, such as
    // united and subtracted.
    QPainterPath path;
};

// One filled shape of a symbol; a stroked shape is turned into its outline first. `cut` shapes
// are the symbol's first layer: in one colour they are cut out of what lies below.
struct Layer {
    QPainterPath path;
    bool cut = false;
};

using Drawing = std::vector<Layer>;

// Gives the area a round pen of this width would cover, so render needs nothing but fills. The
// round caps reach half the width past each end: a line from 6 to 18 at width 2 covers 5 to 19.
QPainterPath outline(const QPainterPath& path, qreal width)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(path);
}

Layer fill(const Shape& shape)
{
    return Layer{shape.path, false};
}

// Takes the result of path operations, which is a plain path and no longer a Shape.
Layer fill(const QPainterPath& path)
{
    return Layer{path, false};
}

Layer stroke(const Shape& shape, qreal width = 2.0)
{
    return Layer{outline(shape.path, width), false};
}

// Same outline as stroke, only flagged. Layers are painted in order, so a cut must come after the
// layers it opens up.
Layer cut(const Shape& shape, qreal width = 2.0)
{
    return Layer{outline(shape.path, width), true};
}

// Walks round the wheel once, four corners to a tooth, given as radius and angle. Tooth 0 has its
// corners at -15, -8, 8 and 15 degrees and tooth 1 starts at 45 - 15 = 30, so the valley between
// them runs from 15 to 30 degrees at radius 8.2.
Shape gear()
{
    Shape shape;
    constexpr int teeth = 8;
    for (int i = 0; i < teeth; ++i) {
        const qreal centre = i * 360.0 / teeth; // degrees
        const qreal corners[4][2] = {
            {8.2,  centre - 15.0},
            {10.6, centre - 8.0 },
            {10.6, centre + 8.0 },
            {8.2,  centre + 15.0}
        };
        for (const auto& corner : corners) {
            const qreal a = corner[1] * std::numbers::pi / 180.0;
            const qreal x = 12.0 + corner[0] * std::cos(a);
            const qreal y = 12.0 + corner[0] * std::sin(a);
            // Only the very first corner begins the subpath; a move at each tooth would break the
            // rim into separate pieces.
            if (shape.path.elementCount() == 0) {
                shape.move(x, y);
            } else {
                shape.line(x, y);
            }
        }
    }
    shape.close().circle(12, 12, 3.6);
    // A point in the hub lies inside both the rim and the circle, so the odd-even rule leaves it
    // open as a hole.
    shape.path.setFillRule(Qt::OddEvenFill);
    return shape;
}

// One closed outline, mirrored about x = 12, that serves both the filled and the stroked drop.
Shape drop()
{
    return Shape()
        .move(12, 2.5)
        .curve(13.5, 5.5, 18, 9.5, 18, 15)
        .curve(18, 18.5, 15.3, 21, 12, 21)
        .curve(8.7, 21, 6, 18.5, 6, 15)
        .curve(6, 9.5, 10.5, 5.5, 12, 2.5)
        .close();
}

// A capital A with its apex at (x, top), standing on `bottom`, `half` wide on each side.
Shape& letterA(Shape& shape, qreal x, qreal top, qreal bottom, qreal half)
{
    // The legs spread evenly from the apex, so using 0.68 for both height and width puts the bar's
    // ends exactly on them. With top 4, bottom 20 and half 5.6 the bar lies at 14.88 and reaches
    // 3.808 to each side.
    const qreal bar = top + (bottom - top) * 0.68;
    const qreal spread = half * 0.68;
    return shape.move(x - half, bottom)
        .line(x, top)
        .line(x + half, bottom)
        .move(x - spread, bar)
        .line(x + spread, bar);
}

// Open strokes for 1, 2 and 3, each begun with a move so that no line joins one digit to the next.
Shape digits()
{
    return Shape()
        .move(2.8, 9) // 1
        .line(5, 7)
        .line(5, 17)
        .move(8.5, 9.5) // 2
        .curve(8.5, 6.3, 14, 6.3, 14, 9.5)
        .curve(14, 11.8, 8.5, 14.3, 8.5, 17)
        .line(14, 17)
        .move(16.2, 8.6) // 3
        .curve(17.2, 6.4, 21.5, 6.6, 21.5, 9.4)
        .curve(21.5, 11.3, 19.7, 12, 18.6, 12)
        .curve(22.3, 12, 22.3, 17, 18.8, 17)
        .curve(17.6, 17, 16.6, 16.5, 16, 15.4);
}

// The meridians, the equator and two parallels of a globe of radius r.
Shape globeLines(qreal r)
{
    // By Pythagoras, so the parallels at y = 7 and y = 17 end on the circle: about 8.08 for r =
    // 9.5 and 8.66 for r = 10. A radius below 5 would take the root of a negative number.
    const qreal half = std::sqrt(r * r - 25.0); // half the width of a parallel 5 off the middle
    return Shape()
        .ellipse(12, 12, r * 0.42, r)
        .move(12, 12 - r)
        .line(12, 12 + r)
        .move(12 - r, 12)
        .line(12 + r, 12)
        .move(12 - half, 7)
        .line(12 + half, 7)
        .move(12 - half, 17)
        .line(12 + half, 17);
}

using Table = std::vector<std::pair<QString, std::function<Drawing()>>>;

// Adds entries in the order that names() later reports. A name must be new to the whole table,
// since find stops at the first match.
void addControls(Table& table)
{
    // Stores the function, not its result, so a drawing costs nothing until it is rendered.
    const auto add = [&table](const char* name, std::function<Drawing()> draw) {
        table.emplace_back(QString::fromLatin1(name), std::move(draw));
    };
    add("gearshape", [] { return Drawing{fill(gear())}; });
    add("xmark",
        [] { return Drawing{stroke(Shape().move(6, 6).line(18, 18).move(18, 6).line(6, 18))}; });
    add("plus", [] {
        return Drawing{
            stroke(Shape().move(12, 4.5).line(12, 19.5).move(4.5, 12).line(19.5, 12), 2.2)};
    });
    add("minus", [] { return Drawing{stroke(Shape().move(4.5, 12).line(19.5, 12), 2.2)}; });
    // The divider at x = 9 splits the frame, and the three short lines stand for rows in the
    // narrow part.
    add("sidebar.left", [] {
        return Drawing{stroke(Shape().rect(3, 5, 18, 14, 3).move(9, 5).line(9, 19), 1.8),
                       stroke(Shape()
                                  .move(5.3, 8.5)
                                  .line(6.8, 8.5)
                                  .move(5.3, 11)
                                  .line(6.8, 11)
                                  .move(5.3, 13.5)
                                  .line(6.8, 13.5),
                              1.3)};
    });
    add("square.and.arrow.up", [] {
        // Hides the constant of the same name within this lambda. The outline stays open between x
        // = 8.5 and 15.5 to let the arrow's shaft through.
        Shape box =
            Shape().move(8.5, 10).line(6, 10).line(6, 21).line(18, 21).line(18, 10).line(15.5, 10);
        Shape arrow = Shape().move(12, 3).line(12, 15).move(8.5, 6.5).line(12, 3).line(15.5, 6.5);
        return Drawing{stroke(box, 1.8), stroke(arrow, 1.8)};
    });
    add("trash", [] {
        Shape can = Shape()
                        .move(4, 6.5)
                        .line(20, 6.5)
                        .move(9, 6.5)
                        .line(9, 3.8)
                        .line(15, 3.8)
                        .line(15, 6.5)
                        .move(6, 6.5)
                        .line(7, 20.5)
                        .line(17, 20.5)
                        .line(18, 6.5);
        Shape ribs = Shape().move(10, 10).line(10, 17).move(14, 10).line(14, 17);
        return Drawing{stroke(can, 1.8), stroke(ribs, 1.5)};
    });
    // The disc comes first and the check mark second, so that the mark has something to be cut
    // from.
    add("checkmark.circle.fill", [] {
        return Drawing{fill(Shape().circle(12, 12, 10)),
                       cut(Shape().move(7.5, 12.5).line(10.5, 15.5).line(16.5, 8.5), 2.2)};
    });
    add("number", [] {
        return Drawing{stroke(Shape()
                                  .move(9.5, 4)
                                  .line(8, 20)
                                  .move(16, 4)
                                  .line(14.5, 20)
                                  .move(4.5, 9)
                                  .line(20, 9)
                                  .move(4, 15)
                                  .line(19.5, 15))};
    });
    add("percent", [] {
        return Drawing{
            stroke(Shape().circle(7, 7, 2.8).circle(17, 17, 2.8).move(18, 5).line(6, 19), 1.8)};
    });
}

void addLooks(Table& table)
{
    const auto add = [&table](const char* name, std::function<Drawing()> draw) {
        table.emplace_back(QString::fromLatin1(name), std::move(draw));
    };
    add("square.fill", [] { return Drawing{fill(Shape().rect(4, 4, 16, 16, 3.5))}; });
    add("aqi.medium", [] {
        Shape haze =
            Shape().move(4, 8).line(15, 8).move(7, 12).line(20, 12).move(4, 16).line(13.5, 16);
        return Drawing{stroke(haze, 2.2), fill(Shape().circle(19, 8, 1.3).circle(17.5, 16, 1.3))};
    });
    add("drop.fill", [] { return Drawing{fill(drop())}; });
    add("drop", [] { return Drawing{stroke(drop(), 1.8)}; });
    add("circle.lefthalf.filled", [] {
        Shape half;
        // Starts at the top of the circle, where the arc begins, so arcTo adds no extra line. The
        // arc runs 180 degrees over the left side to (12, 21), and close draws the diameter back
        // up.
        half.move(12, 3);
        half.path.arcTo(QRectF(3, 3, 18, 18), 90, 180);
        half.close();
        return Drawing{stroke(Shape().circle(12, 12, 9), 1.8), fill(half)};
    });
    add("sun.max.fill", [] {
        Shape rays;
        for (int i = 0; i < 8; ++i) {
            // The eight rays stand 45 degrees apart. Their round caps start at 7.2 - 1 = 6.2,
            // which leaves a gap of 1.6 to the disc of radius 4.6.
            rays.ray(12, 12, 7.2, 10, i * 45.0);
        }
        return Drawing{fill(Shape().circle(12, 12, 4.6)), stroke(rays)};
    });
    // Taking away a circle shifted up and to the right leaves a crescent open on that side.
    add("moon.fill", [] {
        return Drawing{
            fill(Shape().circle(12, 12, 9).path.subtracted(Shape().circle(16.8, 8, 7.4).path))};
    });
    add("textformat.size", [] {
        Shape letters;
        // letterA appends to the shape it is given, so both letters share one path and the
        // baseline at 20.
        letterA(letters, 6, 10, 20, 3.6);
        letterA(letters, 15.5, 4, 20, 5.6);
        return Drawing{stroke(letters, 1.8)};
    });
    add("textformat.size.smaller", [] {
        Shape letter;
        return Drawing{stroke(letterA(letter, 12, 8, 19, 4.5), 1.8)};
    });
    add("textformat.size.larger", [] {
        Shape letter;
        return Drawing{stroke(letterA(letter, 12, 3, 21, 7.5))};
    });
    add("textformat.123", [] { return Drawing{stroke(digits(), 1.7)}; });
}

void addRows(Table& table)
{
    const auto add = [&table](const char* name, std::function<Drawing()> draw) {
        table.emplace_back(QString::fromLatin1(name), std::move(draw));
    };
    // The flared part starts at y = 9, inside the head that ends at 10, so no seam shows between
    // them.
    add("pin.fill", [] {
        return Drawing{fill(Shape().rect(8, 2.5, 8, 7.5, 2)),
                       fill(Shape().move(9, 9).line(6, 14.5).line(18, 14.5).line(15, 9).close()),
                       stroke(Shape().move(12, 14.5).line(12, 21.5), 1.8)};
    });
    add("power", [] {
        // The arc runs from 125 to 415 degrees, which is 55, and so leaves a gap of 70 degrees
        // centred on the top for the upright line.
        return Drawing{stroke(Shape().arc(12, 13, 8, 125, 290).move(12, 2.5).line(12, 12))};
    });
    add("icloud.fill", [] {
        // The parts are united into one outline; as mere subpaths of one path, their overlaps
        // would turn into holes under the default odd-even fill.
        const QPainterPath cloud = Shape()
                                       .rect(3, 12, 18, 7.5, 3.75)
                                       .path.united(Shape().circle(9, 13.5, 5).path)
                                       .united(Shape().circle(14.5, 11, 6).path)
                                       .united(Shape().circle(18, 15, 4).path);
        return Drawing{fill(cloud)};
    });
    add("keyboard", [] {
        Shape keys;
        for (qreal x : {4.8, 7.8, 10.8, 13.8, 16.8}) {
            keys.rect(x, 8.6, 1.8, 1.8);
        }
        // Four keys shifted by 1.5, half the spacing of 3, so they sit between the five above.
        for (qreal x : {6.3, 9.3, 12.3, 15.3}) {
            keys.rect(x, 11.4, 1.8, 1.8);
        }
        return Drawing{stroke(Shape().rect(2, 6, 20, 12, 2.5), 1.6), fill(keys),
                       stroke(Shape().move(8, 15.4).line(16, 15.4), 1.6)};
    });
    add("terminal.fill", [] {
        return Drawing{
            fill(Shape().rect(2, 4, 20, 16, 3)),
            cut(Shape().move(6, 9).line(9.5, 12).line(6, 15).move(11, 15.5).line(17, 15.5), 1.8)};
    });
    add("globe", [] { return Drawing{stroke(globeLines(9.5).circle(12, 12, 9.5), 1.4)}; });
    // The same lines as the plain globe, but cut out of a disc of radius 10 instead of drawn.
    add("globe.europe.africa.fill", [] {
        return Drawing{fill(Shape().circle(12, 12, 10)), cut(globeLines(10), 1.3)};
    });
}

// Every drawing by name: the window's buttons and the steppers, the look pickers, the rows.
const Table& drawings()
{
    // Built on the first call and constant from then on, which keeps the pointers that find
    // returns valid until the process ends.
    static const Table all = [] {
        Table table;
        addControls(table);
        addLooks(table);
        addRows(table);
        return table;
    }();
    return all;
}

// A linear search; null for an unknown name, which has and render both rely on.
const std::function<Drawing()>* find(const QString& name)
{
    for (const auto& [known, draw] : drawings()) {
        if (known == name) {
            return &draw;
        }
    }
    return nullptr;
}

// Draws the layers into a clear square image. `first` is the colour of cut layers, or none
// to cut them out.
QPixmap render(const QString& name, const std::optional<QColor>& first, const QColor& second,
               int size, qreal devicePixelRatio)
{
    const std::function<Drawing()>* draw = find(name);
    // Written as a negated comparison so that a NaN ratio is turned away too.
    if (!draw || size <= 0 || !(devicePixelRatio > 0.0)) {
        return QPixmap();
    }
    // Rounds to whole device pixels: size 15 at ratio 1.5 gives 22.5 and so 23. The lower bound
    // keeps a small size at a tiny ratio from making an empty image.
    const int pixels = std::max(1, static_cast<int>(std::lround(size * devicePixelRatio)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it has to be cleared before anything is blended onto
    // it.
    image.fill(Qt::transparent);
    {
        // Lives in its own block so that painting has ended before the image is moved from.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Maps the 24-unit box onto the pixels: an image 48 wide draws at scale 2.
        painter.scale(pixels / box, pixels / box);
        for (const Layer& layer : (*draw)()) {
            if (layer.cut && !first) {
                // Clear mode erases what the path covers, whatever the brush colour. The normal
                // mode is put back so that later layers paint again.
                painter.setCompositionMode(QPainter::CompositionMode_Clear);
                painter.fillPath(layer.path, Qt::black);
                painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            } else {
                painter.fillPath(layer.path, layer.cut ? *first : second);
            }
        }
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    // Makes the pixmap count in logical pixels: 64 pixels at ratio 2 show as 32.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

} // namespace

const QStringList& names()
{
    static const QStringList list = [] {
        QStringList all;
        for (const auto& [name, draw] : drawings()) {
            all.append(name);
        }
        return all;
    }();
    return list;
}

bool has(const QString& name)
{
    return find(name) != nullptr;
}

QPixmap pixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio)
{
    // No first colour, so render erases the cut layers instead of painting them.
    return render(name, std::nullopt, color, size, devicePixelRatio);
}

QPixmap pixmap(const QString& name, const QColor& first, const QColor& second, int size,
               qreal devicePixelRatio)
{
    return render(name, first, second, size, devicePixelRatio);
}

QIcon icon(const QString& name, const QColor& color, int size)
{
    if (!has(name)) {
        return QIcon();
    }
    QIcon made;
    // QIcon tells the two apart by their device pixel ratio: for size 16 they hold 16 and 32
    // pixels a side.
    made.addPixmap(pixmap(name, color, size, 1.0));
    made.addPixmap(pixmap(name, color, size, 2.0));
    return made;
}

void paint(QPainter& painter, const QRectF& target, const QString& name, const QColor& color)
{
    const qreal side = std::min(target.width(), target.height());
    // Rounded up so that a fractional side is scaled down, not up: 15.5 is rendered at 16. An
    // empty target gives size 0 and a null pixmap, and nothing is painted.
    const int size = static_cast<int>(std::ceil(side));
    // Needs a painter that is active on a device, since the ratio comes from there.
    const QPixmap drawn = pixmap(name, color, size, painter.device()->devicePixelRatioF());
    if (drawn.isNull()) {
        return;
    }
    // In a target 40 wide and 20 high at the origin, the square has side 20 and starts at (10, 0).
    const QRectF square(target.center().x() - side / 2.0, target.center().y() - side / 2.0, side,
                        side);
    // The source rectangle counts the pixmap's own pixels, not logical ones, so it takes the full
    // width and height.
    painter.drawPixmap(square, drawn, QRectF(0, 0, drawn.width(), drawn.height()));
}

} // namespace tamsu::app::Icons
