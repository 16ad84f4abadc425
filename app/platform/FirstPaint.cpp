// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/FirstPaint.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace tamsu::app {

FirstPaint::FirstPaint(QWidget* widget, std::chrono::milliseconds latest)
    : QObject(widget)
{
    widget->installEventFilter(this);
    QTimer::singleShot(latest, this, &FirstPaint::fire);
}

bool FirstPaint::eventFilter(QObject*, QEvent* event)
{
    if (event->type() == QEvent::Paint) {
        // After this paint has been drawn and shown, not inside it.
        QTimer::singleShot(0, this, &FirstPaint::fire);
    }
    return false;
}

void FirstPaint::fire()
{
    if (fired) {
        return;
    }
    fired = true;
    parent()->removeEventFilter(this);
    Q_EMIT painted();
    deleteLater();
}

} // namespace tamsu::app
