// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QPropertyAnimation;
class QHBoxLayout;
class QVBoxLayout;

// The painted controls of the settings page. Each reads its colours from the current palette
// when it paints, so a theme change shows at the next repaint. Controls that the user changes
// report only user actions (a click, a key); values pushed into them from the model never come
// back as a signal.
namespace tamsu::app::Controls {

// The platform's named colours, as the page's icon tiles use them.
namespace Tint {
QColor teal();
QColor indigo();
QColor orange();
QColor pink();
QColor red();
QColor green();
QColor cyan();
QColor gray();
QColor black();
QColor blue();
} // namespace Tint

// The system font at a pixel size (the page's measurements are pixels).
QFont uiFont(double pixelSize, int weight = 400);

// Our drawings of the symbols the page uses ("pin.fill", "globe", ...), filling `box`.
void drawSymbol(QPainter& p, const QRectF& box, const QString& name, const QColor& color);

// Whether animations run: the test switch TAMSU_TEST_ANIMATIONS=off turns them off.
bool animationsOn();

// A symbol at a fixed size in a palette colour (dim unless told otherwise).
class Symbol : public QWidget {
public:
    Symbol(const QString& name, double size, QWidget* parent = nullptr);
    void setColor(std::optional<QColor> c);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString name;
    std::optional<QColor> color;
};

// A label whose colour is a palette role: text or dim (or a fixed colour).
class Text : public QLabel {
public:
    enum Role {
        text,
        dim,
        fixed
    };

    Text(const QString& s, double pixelSize, int weight, Role role, QWidget* parent = nullptr);
    void setFixedColor(const QColor& c);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    Role role;
    QColor color;
};

// 24 × 24 tile with the tint's gradient and a white symbol.
class IconTile : public QWidget {
public:
    IconTile(const QString& symbol, const QColor& tint, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString symbol;
    QColor tint;
};

// One settings row: icon tile, title and optional subtitle, then the trailing controls.
class Row : public QWidget {
public:
    Row(const QString& symbol, const QColor& tint, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle); // empty: no subtitle
    // A subtitle that may be long (a folder the user chose) wraps onto more lines instead of
    // widening the page; the texts then take the row's free width.
    void wrapSubtitle();
    void addTrailing(QWidget* w);

    Text* subtitleLabel() const { return subtitle; }

private:
    Text* title;
    Text* subtitle;
    QHBoxLayout* parts;
    QHBoxLayout* trailing;
    QList<QPointer<QWidget>> named; // trailing controls that carry the title as their name
};

// The thin line between two rows of a card, 46 in from its leading edge.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// A rounded card holding rows.
class Card : public QWidget {
public:
    explicit Card(QWidget* parent = nullptr);

    QVBoxLayout* rows() const { return column; }

    void addRow(QWidget* row); // with a divider before every row but the first

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QVBoxLayout* column;
};

// A button that stands for one choice of several: checked while it is the chosen one, which only
// its owner sets (setChosen, no signal), so assistive tools read the selection as its checked
// state. A click and the accessibility toggle action both report `chosen` and leave the checked
// state to the owner.
class Choice : public QAbstractButton {
    Q_OBJECT

public:
    explicit Choice(QWidget* parent = nullptr);
    void setChosen(bool on); // no signal

Q_SIGNALS:
    void chosen();

protected:
    void nextCheckState() override {}
};

struct PillOption {
    int tag;
    QString title;
    QString icon;
};

class Pill;

// A segmented control: one pill per option, the selected one on a sliding highlight.
// Clicking a pill (or Left/Right on a focused pill) reports its tag through `picked`.
class PillPicker : public QWidget {
    Q_OBJECT

public:
    PillPicker(bool compact, QWidget* parent = nullptr);
    // Rebuilds the pills when the options differ (titles change with the language).
    void setOptions(const std::vector<PillOption>& options);
    // Shows a selection; no signal. A tag that matches no option highlights nothing.
    void setSelection(int tag);

    int selection() const { return selected; }

    // The pill with this tag, for tests.
    QAbstractButton* pill(int tag) const;
    QRect highlightGeometry() const;

    // Room for every pill at the widest pill's width: the equal shares never cut a title short
    // where the picker gets its natural width.
    QSize sizeHint() const override;

Q_SIGNALS:
    void picked(int tag);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class Pill;
    void placeHighlight(bool animate);
    void step(int from, int by);

    bool compact;
    std::vector<PillOption> options;
    std::vector<Pill*> pills;
    QHBoxLayout* layout;
    QWidget* highlight;
    QPropertyAnimation* slide;
    int selected = -1;
};

// Minus, value, plus. A step inside the range reports the new value through `stepped`.
class Stepper : public QWidget {
    Q_OBJECT

public:
    Stepper(int low, int high, QWidget* parent = nullptr);
    void setValue(int v); // no signal

    int value() const { return current; }

    int minimum() const { return low; }

    int maximum() const { return high; }

    // The text shown for the value (the new one as soon as it is set, while it rolls in).
    QString valueText() const;

    QAbstractButton* minusButton() const { return minus; }

    QAbstractButton* plusButton() const { return plus; }

Q_SIGNALS:
    void stepped(int value);

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void step(int by);

    int low, high;
    int current = 0;
    QAbstractButton* minus;
    QAbstractButton* plus;
    QWidget* number; // the value, rolling upward to each new one
};

// A small capsule with a value (a slider's badge), at least 40 wide.
class ValuePill : public QLabel {
public:
    explicit ValuePill(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* e) override;
};

// A label drawn as a key of the keyboard.
class Keycap : public QLabel {
public:
    explicit Keycap(const QString& key, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* e) override;
};

// An on/off switch. Clicks, Space and the accessibility toggle action turn it and emit
// toggled(bool); the page pushes the model's value with the signals blocked.
class Switch : public QAbstractButton {
public:
    explicit Switch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

// Gives the choices and the stepper to assistive tools as a radio button and a spin box with a
// value (Controls-Accessible.cpp); installed once, as the first of them is made.
void installAccessibility();

// The theme palette's accent as the page's tint of standard controls (sliders, pickers).
void tintStandardControl(QWidget* w);

} // namespace tamsu::app::Controls
