// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/MainWindow.h"

#include "app/editor/ResultsAccessible.h"
#include "app/look/Material.h"
#include "app/platform/StoredSettings.h"

#include <QCloseEvent>
#include <QFont>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QToolButton>
#include <QVariantAnimation>
#include <QWindow>

namespace tamsu::app {

namespace {

// The top row: buttons 22 wide with their centres 16 below the top (the share button's 15).
constexpr int buttonSize = 22;
constexpr int rowCentre = 16;
constexpr int editorTop = 34;
constexpr int panelTop = 30;
constexpr int edgeInset = 14;
constexpr int buttonGap = 6;
constexpr int footerHeight = 16;
constexpr int footerInset = 20;
constexpr int footerBottom = 10;
constexpr int fadeMs = 180;

bool animationsOff()
{
    return qEnvironmentVariable("TAMSU_TEST_ANIMATIONS") == QLatin1String("off");
}

QToolButton* makeButton(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(buttonSize, buttonSize);
    button->setIconSize(QSize(16, 16));
    button->setCursor(Qt::ArrowCursor);
    return button;
}

QFont uiFont(int pixels, QFont::Weight weight)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

void setOpacity(QWidget* widget, std::optional<double> opacity)
{
    if (!widget) {
        return;
    }
    if (!opacity) {
        widget->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(*opacity);
}

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Tamsu"));
    setMinimumSize(smallestSize);
    resize(defaultFrameSize);
    // The root is filled with the material's tint (solid: the theme's background).
    rootWidget = new TintView(this);
    rootWidget->installEventFilter(this);
    setCentralWidget(rootWidget);

    // The title sits behind every other view, as the first child.
    title = new QLabel(rootWidget);
    title->setFont(uiFont(12, QFont::Medium));
    title->setAlignment(Qt::AlignCenter);
    title->setTextFormat(Qt::PlainText);

    footerLabel = new StatusLabel(rootWidget);
    footerLabel->setFont(uiFont(12, QFont::Normal));
    footerLabel->setAlignment(Qt::AlignCenter);
    footerLabel->setTextFormat(Qt::PlainText);
    footerLabel->installEventFilter(this);
    mark = new QLabel(footerLabel);
    mark->setFont(uiFont(11, QFont::Normal));
    mark->setTextFormat(Qt::PlainText);
    mark->hide();
    announcer_ = new Announcer(footerLabel);

    gearButton = makeButton(rootWidget);
    sheets = makeButton(rootWidget);
    plus = makeButton(rootWidget);
    share = makeButton(rootWidget);
    // No menu of its own: its click makes the share menu. Qt gives a button in the instant-popup
    // mode no action for assistive tools, so it keeps the default mode.
    share->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    relayout();
}

MainWindow::~MainWindow() = default;

void MainWindow::setEditorView(QWidget* view)
{
    editor = view;
    editor->setParent(rootWidget);
    editor->stackUnder(footerLabel);
    editor->show();
    relayout();
}

void MainWindow::setSettingsHost(QWidget* host)
{
    settings = host;
    settings->setParent(rootWidget);
    settings->hide();
    relayout();
}

void MainWindow::setPanelHost(QWidget* host)
{
    panel = host;
    panel->setParent(rootWidget);
    panel->hide();
    panel->raise();
    relayout();
}

void MainWindow::setTitle(const QString& text)
{
    fullTitle = text;
    // The whole title, where the label may show it cut.
    title->setAccessibleName(text);
    relayout();
}

void MainWindow::setTotal(const std::optional<QString>& display, const QString& totalWord)
{
    lastTotal = display;
    footerLabel->setText(display ? totalWord + u' ' + *display : QString());
}

void MainWindow::setUnsavedMark(bool shown, const QString& text, const QString& tip)
{
    mark->setText(text);
    mark->setToolTip(tip);
    mark->setVisible(shown);
    relayout();
}

std::optional<QRect> MainWindow::frameFromText(const QString& text)
{
    const QStringList parts = text.split(u' ', Qt::SkipEmptyParts);
    if (parts.size() < 4) {
        return std::nullopt;
    }
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toInt(&ok);
        if (!ok) {
            return std::nullopt;
        }
    }
    const QRect frame(values[0], values[1], values[2], values[3]);
    if (frame.width() < smallestRememberedSize.width() ||
        frame.height() < smallestRememberedSize.height()) {
        return std::nullopt;
    }
    return frame;
}

QString MainWindow::frameText(const QRect& frame)
{
    return QStringLiteral("%1 %2 %3 %4")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height());
}

void MainWindow::restoreFrame()
{
    restoring = true;
    const auto stored = StoredSettings::windowFrame();
    const auto frame = stored ? frameFromText(*stored) : std::nullopt;
    QScreen* screen = frame ? QGuiApplication::screenAt(frame->center()) : nullptr;
    if (frame && screen) {
        setGeometry(*frame);
    } else {
        if (frame) {
            // A frame on a screen that is gone keeps its size and comes back centred.
            resize(frame->size());
        } else {
            resize(defaultFrameSize);
        }
        screen = QGuiApplication::primaryScreen();
        if (screen) {
            QRect centred(QPoint(), size());
            centred.moveCenter(screen->availableGeometry().center());
            move(centred.topLeft());
        }
    }
    // Shown maximised once it is shown; the frame above is the one it returns to.
    if (StoredSettings::windowMaximized()) {
        setWindowState(windowState() | Qt::WindowMaximized);
    }
    restoring = false;
}

void MainWindow::saveFrame() const
{
    if (restoring || isMinimized() || isMaximized() || isFullScreen()) {
        return;
    }
    StoredSettings::windowFrame.write(frameText(geometry()));
}

void MainWindow::setOnTop(bool on)
{
    if (isOnTop() == on) {
        return;
    }
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, on);
    QWindow* native = windowHandle();
    if (!native) {
        setWindowFlags(flags);
        return;
    }
    // Told to the native window as it is (X11 changes the state of a mapped window in place).
    // The widget's own road, setWindowFlags, hides the window and shows it again; the native
    // window keeps the keys through that, so no activation comes back and the widget counts as
    // inactive from then on: the editor followed the pointer no more, and its last bubble froze.
    overrideWindowFlags(flags);
    native->setFlags(flags);
}

bool MainWindow::isOnTop() const
{
    return windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void MainWindow::showSettingsPage(bool shown, bool animate)
{
    if (!settings) {
        return;
    }
    if (shown) {
        settings->show();
        settings->raise();
        if (panel) {
            panel->raise();
        }
    }
    editor->show();
    if (fade) {
        fade->stop();
        fade->deleteLater();
        fade = nullptr;
    }
    auto settle = [this, shown] {
        setOpacity(settings, std::nullopt);
        setOpacity(editor, std::nullopt);
        setOpacity(footerLabel, shown ? std::optional<double>(0) : std::nullopt);
        settings->setVisible(shown);
        editor->setVisible(!shown);
    };
    if (!animate || animationsOff()) {
        settle();
        return;
    }
    fade = new QVariantAnimation(this);
    fade->setDuration(fadeMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    connect(fade, &QVariantAnimation::valueChanged, this, [this, shown](const QVariant& value) {
        const double p = value.toDouble();
        const double page = shown ? p : 1 - p;
        setOpacity(settings, page);
        setOpacity(editor, 1 - page);
        setOpacity(footerLabel, 1 - page);
    });
    connect(fade, &QVariantAnimation::finished, this, [this, settle] {
        fade->deleteLater();
        fade = nullptr;
        settle();
    });
    fade->start();
}

void MainWindow::recolor(const QColor& dim)
{
    QPalette labels = title->palette();
    labels.setColor(QPalette::WindowText, dim);
    title->setPalette(labels);
    footerLabel->setPalette(labels);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    saveFrame();
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    saveFrame();
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Minimising a maximised window keeps it maximised for the next start.
    if (event->type() == QEvent::WindowStateChange && !restoring && !isFullScreen()) {
        StoredSettings::windowMaximized.write(isMaximized());
    }
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The window is kept: a second launch or the hot key shows the same one again.
    saveFrame();
    event->accept();
    if (onHidden) {
        onHidden();
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == rootWidget && event->type() == QEvent::Resize) {
        relayout();
    }
    if (watched == footerLabel && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && footerLabel->rect().contains(mouse->pos()) &&
            onFooterClicked) {
            onFooterClicked();
        }
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::relayout()
{
    const int w = rootWidget->width();
    const int h = rootWidget->height();
    const int top = rowCentre - buttonSize / 2;
    sheets->move(edgeInset, top);
    gearButton->move(w - edgeInset - buttonSize, top);
    plus->move(gearButton->x() - buttonGap - buttonSize, top);
    share->move(plus->x() - buttonGap - buttonSize, top - 1);

    // Centred in the window, but never over the buttons on either side.
    const int left = sheets->geometry().right() + 1 + 20;
    const int right = share->x() - 12;
    const QFontMetrics metrics(title->font());
    const int natural = metrics.horizontalAdvance(fullTitle) + 2;
    const int room = std::max(0, right - left);
    const int width = std::min(natural, room);
    title->setText(metrics.elidedText(fullTitle, Qt::ElideRight, width));
    int x = (w - width) / 2;
    x = std::clamp(x, left, std::max(left, right - width));
    const int labelHeight = title->sizeHint().height();
    title->setGeometry(x, rowCentre - labelHeight / 2, width, labelHeight);

    const int footerTop = h - footerBottom - footerHeight;
    footerLabel->setGeometry(footerInset, footerTop, std::max(0, w - 2 * footerInset),
                             footerHeight);
    mark->adjustSize();
    mark->move(std::max(0, footerLabel->width() - mark->width()),
               (footerHeight - mark->height()) / 2);
    if (editor) {
        editor->setGeometry(0, editorTop, w, std::max(0, footerTop - 6 - editorTop));
    }
    if (settings) {
        settings->setGeometry(0, editorTop, w, std::max(0, h - editorTop));
    }
    if (panel) {
        panel->setGeometry(0, panelTop, w, std::max(0, h - panelTop));
    }
}

} // namespace tamsu::app
