#pragma once

#include <QPointer>

#include <chrono>
#include <functional>

class QObject;
class QWidget;

namespace tamsu::app {

// Runs `then` from the event loop once `widget` has painted for the first time, or once
// `latest` has passed without a paint (a display that never shows the window). Nothing runs
// when the widget or `context` is gone by then.
void afterFirstPaint(QWidget* widget, QObject* context, std::chrono::milliseconds latest,
                     std::function<void()> then);

} // namespace tamsu::app
