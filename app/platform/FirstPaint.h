// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <chrono>

class QWidget;

namespace tamsu::app {

// Emits painted() once, from the event loop, after a widget has painted for the first time, or
// once `latest` has passed without a paint (a display that never shows the window); then it
// deletes itself. A child of the widget: nothing is emitted once the widget is gone, and a
// receiver that is gone has lost its connection.
class FirstPaint : public QObject {
    Q_OBJECT

public:
    FirstPaint(QWidget* widget, std::chrono::milliseconds latest);

Q_SIGNALS:
    void painted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fire();

    bool fired = false;
};

} // namespace tamsu::app
