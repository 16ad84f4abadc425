#include "app/platform/FirstPaint.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace tamsu::app {

namespace {

// A child of the watched widget: it goes with it, and it runs its work at most once.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget* widget, QObject* context, std::chrono::milliseconds latest,
               std::function<void()> then)
        : QObject(widget)
        , context(context)
        , then(std::move(then))
    {
        widget->installEventFilter(this);
        QTimer::singleShot(latest, this, &PaintWatch::fire);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            // After this paint has been drawn and shown, not inside it.
            QTimer::singleShot(0, this, &PaintWatch::fire);
        }
        return false;
    }

private:
    void fire()
    {
        if (fired) {
            return;
        }
        fired = true;
        parent()->removeEventFilter(this);
        if (context && then) {
            then();
        }
        deleteLater();
    }

    QPointer<QObject> context;
    std::function<void()> then;
    bool fired = false;
};

} // namespace

void afterFirstPaint(QWidget* widget, QObject* context, std::chrono::milliseconds latest,
                     std::function<void()> then)
{
    new PaintWatch(widget, context, latest, std::move(then));
}

} // namespace tamsu::app
