// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>

namespace tamsu::app {

class Editor;

// The transparent layer over the editor's viewport that shows the results column. It takes no
// mouse events (clicks and hovering reach the editor below) and leaves all drawing to its
// editor, which owns the results, their rectangles and the hover state.
class ResultsOverlay : public QWidget {
    Q_OBJECT

public:
    explicit ResultsOverlay(Editor* editor);

    // Number of paint passes so far (benchmarks wait for the next one).
    int paintCount() const { return paints; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<Editor> editor;
    int paints = 0;
};

} // namespace tamsu::app
