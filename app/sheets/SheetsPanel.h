#pragma once

#include "app/sheets/SheetStore.h"

#include <QAbstractButton>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tamsu::app {

// One sheet in the panel: its title, a detail line (the sheet's total or last result, then the
// time since its last change) and, at the trailing edge, a delete button while the pointer is
// over the row, else the key that opens the sheet (rows 1 to 9). The whole row is a button.
class SheetRow : public QAbstractButton {
    Q_OBJECT

public:
    explicit SheetRow(QWidget* parent = nullptr);

    // Shows a sheet at a position; `digitKeys` names the key of row n with "%1" ("Ctrl+%1").
    void showSheet(const SheetStore::Sheet& sheet, int index, bool selected, bool canDelete,
                   const QString& digitKeys);
    // Brings the elapsed time up to date.
    void updateAge();

    const QString& id() const { return sheetID; }

    bool hovered() const { return hover; }

    bool isSelected() const { return selected; }

    QString titleText() const;
    // The summary; empty when the sheet has none.
    QString summaryText() const;
    // The detail line as read: summary, "·" and age, or the age alone.
    QString detailText() const;
    // The key hint; empty when none is shown.
    QString hintText() const;
    bool trashShown() const;

    QToolButton* trashButton() const { return trash; }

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
    double modified = 0;
    int index = 0;
    bool selected = false;
    bool canDelete = false;
    bool hover = false;
    QLabel* title;
    QLabel* summary;
    QLabel* dot;
    QLabel* age;
    QLabel* hint;
    QToolButton* trash;
};

// The slide-in list of sheets at the leading edge of the window. It covers its parent while
// open, dims everything beside the 240-pixel panel, and follows the store and the panel state.
// Closed, it is hidden. The owner installs the four callbacks.
class SheetsPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int panelWidth = 240;

    SheetsPanel(SheetStore& store, PanelState& state, QWidget* parent = nullptr);

    std::function<void(const QString& id)> onSelect;
    std::function<void()> onNew;
    std::function<void(const QString& id)> onDelete;
    std::function<void()> onClose;

    // The keys the hints name: the new-sheet command, and the sheet of row n with "%1".
    QString newSheetKeys = QStringLiteral("Ctrl+N");
    QString digitKeys = QStringLiteral("Ctrl+%1");

    // The summary of a sheet text: its total, else the last result, else nothing. Evaluated
    // with an engine of its own that starts no rate download.
    static std::optional<QString> summary(const QString& text);

    // Rebuilds the rows from the store (also done by itself on every change while open).
    void refresh();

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
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stateChanged();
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
    QHash<QString, SheetRow*> rows;
    std::vector<QString> order;
    QTimer refreshSoon; // coalesces the store's announcements of one operation
    QTimer ageTimer_;   // keeps the elapsed times current while open
    QVariantAnimation slide;
    double shown = 0;
};

} // namespace tamsu::app
