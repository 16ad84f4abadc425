// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/sheets/SheetStore.h"

#include <QAbstractButton>
#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QGraphicsOpacityEffect;
class QKeyEvent;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tamsu::app {

class DetailLine;
class ElidedLabel;

// One sheet in the panel: its title, a detail line (the sheet's total or last result, then the
// time since its last change) and, at the trailing edge, a delete button while the pointer is
// over the row, else the key that opens the sheet (rows 1 to 9). The whole row is a button.
// The title and the summary end in "…" where the row is too narrow, so the row always fits the
// panel and the key and the delete button stay inside it.
class SheetRow : public QAbstractButton {
    Q_OBJECT

public:
    explicit SheetRow(QWidget* parent = nullptr);

    // Shows a sheet at a position; `digitKeys` names the key of row n with "%1" ("Ctrl+%1"), in
    // Qt's portable form: the hint names it in the interface language.
    void showSheet(const SheetStore::Sheet& sheet, int index, bool selected, bool canDelete,
                   const QString& digitKeys, const std::optional<QString>& summary);
    // Shows a summary that was still being computed when the row was shown.
    void setSummary(const std::optional<QString>& summary);
    std::optional<QString> summary() const;

    // The row shows a sheet of this text.
    bool shows(const QString& text) const { return shownText == text; }

    // The row the keys Up, Down and Return act on: drawn as under the pointer.
    void setKeyed(bool on);

    bool isKeyed() const { return keyed; }

    // Brings the elapsed time up to date.
    void updateAge();

    const QString& id() const { return sheetID; }

    bool hovered() const { return hover; }

    bool isSelected() const { return selected; }

    // The whole title; shownTitle() is the title as drawn, shortened to the row's width.
    QString titleText() const;
    QString shownTitle() const;
    // The summary; empty when the sheet has none.
    QString summaryText() const;
    // The detail line as read: summary, "·" and age, or the age alone; shownDetail() as drawn.
    QString detailText() const;
    QString shownDetail() const;
    // The key hint; empty when none is shown.
    QString hintText() const;
    bool trashShown() const;

    QToolButton* trashButton() const { return trash; }

    QLabel* hintLabel() const { return hint; }

    // The row's background colour in the current palette (transparent when none).
    QColor background() const;

    std::function<void()> onDelete;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void restyle();

    QString sheetID;
    QString shownText;
    double modified = 0;
    int index = 0;
    bool selected = false;
    bool canDelete = false;
    bool hover = false;
    bool keyed = false;
    QColor trashColor;
    ElidedLabel* title;
    DetailLine* detail;
    QLabel* hint;
    QToolButton* trash;
};

// The slide-in list of sheets at the leading edge of its area. Open, it dims everything of its
// area beside the 240-pixel panel; closed, it is hidden. It follows the store and the panel
// state; its owner gives it its place and installs the four callbacks.
class SheetsPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int panelWidth = 240;

    SheetsPanel(SheetStore& store, PanelState& state, QWidget* parent = nullptr);
    ~SheetsPanel() override;

    std::function<void(const QString& id)> onSelect;
    std::function<void()> onNew;
    std::function<void(const QString& id)> onDelete;
    std::function<void()> onClose;

    // The keys the hints name, in Qt's portable form: the new-sheet command, and the sheet of
    // row n with "%1". They are shown in the interface language at each refresh.
    QString newSheetKeys = QStringLiteral("Ctrl+N");
    QString digitKeys = QStringLiteral("Ctrl+%1");

    // The summary of a sheet text: its total, else the last result, else nothing. Evaluated
    // with an engine of its own that starts no rate download.
    static std::optional<QString> summary(const QString& text);

    // The panel opens with the first rows (about as many as a tall window shows; a row is some
    // 50 pixels), their titles and ages; everything else follows from the event loop, a turn
    // at a time of no more than `turnMilliseconds` (the slide and the paints go on between
    // turns): the summaries, in the rows' order, and the other rows.
    static constexpr int firstRows = 24;
    static constexpr int rowsPerStep = 10;
    static constexpr qint64 turnMilliseconds = 8;
    // Sheets of at least this many characters have their summary computed a slice of lines at
    // a time, and kept while the sheet's text and modification time stay the same; every other
    // summary is computed afresh, whole, whenever the rows are shown (a row shows the summary it
    // had for the same text until then).
    static constexpr qsizetype slicedFrom = 20'000;
    // One slice: this many lines, or fewer when they hold this many characters.
    static constexpr int sliceLines = 250;
    static constexpr qsizetype sliceCharacters = 16'384;

    // Every row is placed and every summary computed.
    bool settled() const;

    // Acts on a key while the panel is open: Up and Down move the keyed row (it starts at the
    // current sheet), Return and Enter open its sheet. False for every other key.
    bool handleKey(const QKeyEvent& event);

    // The sheet of the keyed row.
    const QString& keyedSheet() const { return keyedID; }

    // Whether the summary of a sheet is still being computed.
    bool summaryPending(const QString& id) const;

    // Slices of long sheets run so far, for tests.
    int slicesRun() const { return slices; }

    // Rebuilds the rows from the store (also done by itself on every change while open): the
    // first ones at once, the rest from the event loop.
    void refresh();

    // The rows placed so far.
    int rowCount() const { return static_cast<int>(order.size()); }

    SheetRow* row(int i) const { return rows.value(order[static_cast<size_t>(i)]); }

    QWidget* panel() const { return body; }

    QToolButton* addButton() const { return plus; }

    QLabel* header() const { return heading; }

    // Refreshes the elapsed times every second while open.
    QTimer& ageTimer() { return ageTimer_; }

    // How far the panel is in: 0 closed, 1 open (a spring may pass 1 briefly).
    double progress() const { return shown; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class SlicedSummary;

    // A summary computed in slices, with the text and time it belongs to.
    struct Kept {
        QString text;
        double modified = 0;
        std::optional<QString> summary;
    };

    struct Waiting {
        QString id;
        QString text;
        double modified = 0;

        bool operator==(const Waiting&) const = default;
    };

    void stateChanged();
    // One turn of the work that follows the first rows.
    void work();
    // Summarises the first waiting short sheet, else a slice of a long one.
    void summariseNext();
    void placeRows(int count);
    void finishRows();
    void setProgress(double value);
    void restyle();

    SheetStore& store;
    PanelState& state;
    QWidget* body;
    QLabel* heading;
    QToolButton* plus;
    QScrollArea* scroll;
    QVBoxLayout* list;
    QGraphicsOpacityEffect* fade;
    QHash<QString, SheetRow*> rows;  // the rows placed, by sheet
    QHash<QString, SheetRow*> stale; // rows of the last list, not yet placed again
    std::vector<QString> order;      // the sheets of the placed rows, in the store's order
    QString keyedID;
    QTimer refreshSoon;   // coalesces the store's announcements of one operation
    QTimer ageTimer_;     // keeps the elapsed times current while open
    QTimer workTimer;     // runs the next turn of work while open
    bool painted = false; // the panel has been painted since it opened
    QElapsedTimer sinceOpened;
    static constexpr qint64 paintWaitMilliseconds = 200;
    static constexpr int firstFrameMilliseconds = 16;
    QHash<QString, Kept> kept;
    // The summaries the placed rows wait for, in their order: the short sheets' go first, the
    // long ones' slices in the turns that are left.
    std::deque<Waiting> waiting;
    std::deque<Waiting> waitingLong;
    std::unique_ptr<SlicedSummary> slicing;
    Waiting slicingFor; // the text `slicing` summarises
    int slices = 0;
    QVariantAnimation slide;
    double shown = 0;
};

} // namespace tamsu::app
