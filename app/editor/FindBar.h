// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QLineEdit;
class QTextEdit;

namespace tamsu::app {

// The editor's find bar: a field at the top right of the text that searches as it is typed.
// Return finds the next match, Shift+Return the previous one, Escape closes the bar. Matches
// ignore letter case and wrap around the end of the text.
class FindBar : public QWidget {
    Q_OBJECT

public:
    explicit FindBar(QTextEdit* editor);

    // Shows the bar with the field focused; the selected text, if any, becomes the search.
    void open();
    void close();
    // Selects the next (or previous) match of the field's text; false when there is none.
    bool findNext(bool backwards = false);

    QLineEdit* field() const { return line; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    bool search(bool backwards, bool fromStart);

    QTextEdit* editor;
    QLineEdit* line;
};

} // namespace tamsu::app
