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

    // The last search found nothing: the field is marked until its text finds a match again or
    // is emptied.
    bool failed() const { return failing; }

    // The height the bar covers at the top of the editor while it is open, its margins included.
    int room() const;

Q_SIGNALS:
    // The bar opened or closed: the editor makes room for it at its top while it is open.
    void openChanged(bool open);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    bool search(bool backwards, bool fromStart);
    void markFailed(bool failed);

    QTextEdit* editor;
    QLineEdit* line;
    bool failing = false;
};

} // namespace tamsu::app
