// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;
class QVariantAnimation;

namespace tamsu::app {

class Announcer;
class TintView;

// The one window: the window manager's own frame around a top row (the sheets button at the
// left, the sheet title in the middle, share, new sheet and settings at the right), the editor
// below it and the footer with the sheet total. The settings page covers the editor and the
// footer; the sheets panel slides over everything below the top row. Closing the window only
// hides it; the application keeps running.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // The content size of a new window, and the smallest remembered frame that is used.
    static constexpr QSize defaultFrameSize{560, 420};
    static constexpr QSize smallestRememberedSize{400, 260};
    static constexpr QSize smallestSize{320, 180};

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The views the delegate fills and wires. `editorView` is placed below the top row.
    void setEditorView(QWidget* view);
    void setSettingsHost(QWidget* host);
    void setPanelHost(QWidget* host);

    TintView* root() const { return rootWidget; }

    QWidget* editorView() const { return editor; }

    QWidget* settingsHost() const { return settings; }

    QWidget* panelHost() const { return panel; }

    QLabel* footer() const { return footerLabel; }

    // What a screen reader says by itself (the caret line's result).
    Announcer* announcer() const { return announcer_; }

    QLabel* titleLabel() const { return title; }

    QToolButton* gear() const { return gearButton; }

    QToolButton* sheetsButton() const { return sheets; }

    QToolButton* plusButton() const { return plus; }

    QToolButton* shareButton() const { return share; }

    // The sheet title in the top row, cut at the tail when it does not fit.
    void setTitle(const QString& text);

    // The footer: the word for "total", a blank and the total; empty without a total.
    void setTotal(const std::optional<QString>& display, const QString& totalWord);

    const std::optional<QString>& total() const { return lastTotal; }

    // The quiet mark at the footer's end while edits could not be saved: `text`, with `tip` on
    // hover; hidden when `shown` is false.
    void setUnsavedMark(bool shown, const QString& text, const QString& tip);

    QLabel* unsavedMark() const { return mark; }

    // The remembered frame, stored under "NSWindow Frame Main" as "x y width height": applied
    // when it is at least 400 x 260, else the window gets 560 x 420, centred. A window that was
    // maximised when it was last shown is shown maximised again, over that frame.
    void restoreFrame();
    void saveFrame() const;
    // The frame a stored text names; none when the text holds no frame of at least 400 x 260
    // (the window is then centred at its default size).
    static std::optional<QRect> frameFromText(const QString& text);
    static QString frameText(const QRect& frame);

    // The window floats above others.
    void setOnTop(bool on);
    bool isOnTop() const;

    // The settings page over the editor, cross-faded in 0.18 s; the final visibility follows
    // the flag at the end, so quick toggles settle on the last one.
    void showSettingsPage(bool shown, bool animate);

    // Recolours the title and the footer with the theme's dim colour.
    void recolor(const QColor& dim);

    // The footer was clicked; the window was closed (hidden).
    std::function<void()> onFooterClicked;
    std::function<void()> onHidden;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relayout();

    TintView* rootWidget = nullptr;
    QWidget* editor = nullptr;
    QPointer<QWidget> settings;
    QPointer<QWidget> panel;
    QLabel* footerLabel = nullptr;
    QLabel* mark = nullptr; // a child of the footer, so it fades with it
    Announcer* announcer_ = nullptr;
    QLabel* title = nullptr;
    QToolButton* gearButton = nullptr;
    QToolButton* sheets = nullptr;
    QToolButton* plus = nullptr;
    QToolButton* share = nullptr;
    QVariantAnimation* fade = nullptr;
    std::optional<QString> lastTotal;
    QString fullTitle;
    bool restoring = false;
};

} // namespace tamsu::app
