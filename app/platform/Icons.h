// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QPainter;
class QRectF;

// Our own drawings of the symbols the interface names ("gearshape", "plus", "trash",
// "checkmark.circle.fill", …), as paths in a 24 × 24 box scaled to the size asked for.
// An unknown name draws nothing: a null pixmap or icon.
namespace tamsu::app::Icons {

// Every name that has a drawing.
const QStringList& names();

bool has(const QString& name);

// The symbol in one colour, `size` logical pixels square, at the given device pixel ratio.
// Parts a symbol cuts out of its shape (the check mark of "checkmark.circle.fill") stay clear.
QPixmap pixmap(const QString& name, const QColor& color, int size, qreal devicePixelRatio = 1.0);

// The symbol in two colours: `first` for its first layer (the parts cut out in one colour,
// such as the check mark), `second` for the rest (the disc).
QPixmap pixmap(const QString& name, const QColor& first, const QColor& second, int size,
               qreal devicePixelRatio = 1.0);

// An icon with pixmaps for 1× and 2× screens.
QIcon icon(const QString& name, const QColor& color, int size);

// Paints the symbol into `target` (centred, square) at the painter's device pixel ratio.
void paint(QPainter& painter, const QRectF& target, const QString& name, const QColor& color);

} // namespace tamsu::app::Icons
