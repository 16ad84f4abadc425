// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace tamsu::app {

// Gives the results column to assistive tools (AT-SPI through Qt): the overlay is a list whose
// items are the results of the lines in view, each named by its result and described by its
// line. Installed once, before the first overlay asks for an interface.
void installResultsAccessibility();

// What a screen reader says by itself: Orca 43 with Qt 6.4 speaks no change of a name or a
// description (Qt sends the object where the new text belongs, and Orca fails on it), but it
// speaks a notification as it is shown, and one inside a status bar without the word
// "notification". So the status bar (the footer, a StatusLabel) holds this small widget, which
// draws nothing: each message becomes its name, and it is hidden and shown again.
class Announcer : public QWidget {
    Q_OBJECT

public:
    explicit Announcer(QWidget* statusBar);
    void announce(const QString& message);

    QString message() const { return said; }

private:
    QString said;
};

// A label read as the window's status bar, named by its text, so a reader's status-bar command
// reads it (the footer's total).
class StatusLabel : public QLabel {
    Q_OBJECT

public:
    explicit StatusLabel(QWidget* parent = nullptr);
};

// When the caret line's result is spoken: at once when the caret comes to another line (after
// the reader has said the line, which Qt tells it as the caret moves), and when the line's text
// was changed (typing) once the result has stayed the same for `settleMs`, so a result is said
// once, not after each key. A result that changes by itself (a clock's, each second) is not said.
class CaretResultSpeech {
public:
    explicit CaretResultSpeech(std::function<void(const QString&)> speak);
    // After the caret moved or an evaluation: the caret's line and its result now (empty: none).
    void update(int line, const QString& result);
    // After an edit by the user, once its evaluation has reported the result.
    void edited();

    int settleMs = 600;

private:
    void sayNow();

    std::function<void(const QString&)> speak;
    int line = -1;
    QString result;
    QString said;
    QTimer settle;
    QTimer soon;
};

} // namespace tamsu::app
