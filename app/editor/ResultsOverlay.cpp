// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editor/ResultsOverlay.h"

#include "app/editor/Editor.h"
#include "app/editor/ResultsAccessible.h"

#include <QPaintEvent>
#include <QPainter>

namespace tamsu::app {

// Hands each paint to the editor's drawResults, and has the accessibility factory installed before
// a tool can ask for this widget's interface.
ResultsOverlay::ResultsOverlay(Editor* editor)
    : QWidget(editor)
    , editor(editor)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
    installResultsAccessibility();
}

void ResultsOverlay::paintEvent(QPaintEvent* event)
{
    // Counted before the editor is checked, so a pass that draws nothing counts too.
    ++paints;
    if (!editor) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    editor->drawResults(painter, event->rect());
}

} // namespace tamsu::app
