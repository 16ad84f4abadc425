// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings/Controls.h"

#include "app/look/Theme.h"
#include "app/platform/Spring.h"

#include <QAccessible>
#include <QApplication>
#include <QEasingCurve>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tamsu::app::Controls {

namespace Tint {
// The tints in this namespace are fixed RGB values that do not ask the theme, so a tile keeps its
// hue when the palette changes.
QColor teal()
{
    return QColor(48, 176, 199);
}

QColor indigo()
{
    return QColor(88, 86, 214);
}

QColor orange()
{
    return QColor(255, 149, 0);
}

QColor pink()
{
    return QColor(255, 45, 85);
}

QColor red()
{
    return QColor(255, 59, 48);
}

QColor green()
{
    return QColor(40, 180, 80);
}

QColor cyan()
{
    return QColor(50, 173, 230);
}

QColor gray()
{
    return QColor(142, 142, 147);
}

QColor black()
{
    return QColor(28, 28, 30);
}

QColor blue()
{
    return QColor(0, 122, 255);
}
} // namespace Tint

namespace {

// The colour comes in by value, so the caller's palette entry stays as it was. The new alpha
// replaces the one the colour had; it is not multiplied with it.
QColor alpha(QColor c, double a)
{
    c.setAlphaF(static_cast<float>(a));
    return c;
}

// Leaves antialiasing on and the painter's pen and brush changed, so a caller that draws more
// afterwards has to set its own. With no border the pen stays off and only the fill is drawn.
void fillRounded(QPainter& p, const QRectF& r, double radius, const QColor& fill,
                 std::optional<QColor> border)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, radius, radius);
    if (border) {
        // Inside the shape: a one-pixel line inset by half its width.
        p.setPen(QPen(*border, 1));
        p.setBrush(Qt::NoBrush);
        // A one-pixel stroke is centred on its path, so the half-pixel inset keeps it within the
        // shape. The radius shrinks by the same half (12 becomes 11.5) to keep both curves
        // parallel.
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    }
}

// Colours a label's text; only a real change touches the palette, so calling it from a paint
// costs one extra repaint after a theme change and no loop.
void setTextColor(QLabel* label, const QColor& c)
{
    if (label->palette().color(QPalette::WindowText) != c) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, c);
        label->setPalette(pal);
    }
}

} // namespace

QFont uiFont(double pixelSize, int weight)
{
    QFont f = QApplication::font();
    // Qt takes whole pixel sizes above zero here. lround rounds halves away from zero, so 11.5
    // becomes 12, and the lower bound of 1 catches sizes that would round to 0 or less.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

bool animationsOn()
{
    return Spring::animationsEnabled();
}

// Copies the accent as it is at this moment into the widget's own palette. Unlike the painted
// controls, the widget does not follow a later theme change until this is called again.
void tintStandardControl(QWidget* w)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Highlight, Theme::colors().accent);
    w->setPalette(pal);
}

// ---- Symbol and Text -------------------------------------------------------------------------

Symbol::Symbol(const QString& name, double size, QWidget* parent)
    : QWidget(parent)
    , name(name)
{
    // Rounded up so that a fractional size is not cut. The symbol is drawn into the whole widget,
    // so a size of 11.5 is painted 12 wide.
    setFixedSize(static_cast<int>(std::ceil(size)), static_cast<int>(std::ceil(size)));
}

// An empty value goes back to the theme's dim colour, which is looked up at paint time and not
// stored here.
void Symbol::setColor(std::optional<QColor> c)
{
    color = c;
    update();
}

void Symbol::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    drawSymbol(p, rect(), name, color.value_or(Theme::colors().dim));
}

Text::Text(const QString& s, double pixelSize, int weight, Role role, QWidget* parent)
    : QLabel(s, parent)
    , role(role)
{
    setFont(uiFont(pixelSize, weight));
}

// Switches the role as well, because the stored colour is read only when the role is neither text
// nor dim.
void Text::setFixedColor(const QColor& c)
{
    role = fixed;
    color = c;
    update();
}

// The colour must be in the palette before QLabel paints, since QLabel draws its plain text with
// the WindowText colour.
void Text::paintEvent(QPaintEvent* e)
{
    const Theme::Colors c = Theme::colors();
    setTextColor(this, role == text ? c.text : role == dim ? c.dim : color);
    QLabel::paintEvent(e);
}

// ---- Row, divider, card ----------------------------------------------------------------------

IconTile::IconTile(const QString& symbol, const QColor& tint, QWidget* parent)
    : QWidget(parent)
    , symbol(symbol)
    , tint(tint)
{
    setFixedSize(24, 24);
}

void IconTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The gradient runs from top to bottom: lighter(118) is 18 percent brighter than the tint,
    // darker(108) divides its brightness by 1.08.
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, tint.lighter(118));
    g.setColorAt(1, tint.darker(108));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(rect(), 6, 6);
    // The glyph of an 11.5-pixel semibold symbol.
    drawSymbol(p, QRectF(6.25, 6.25, 11.5, 11.5), symbol, Qt::white);
}

namespace {

constexpr int textMinimumWidth = 40; // a row's title and subtitle in the narrowest window

} // namespace

// The layout is filled in a fixed order: icon tile at index 0, the column of texts at 1, the
// trailing controls at 2. wrapSubtitle() addresses the items by these numbers. Title and subtitle
// start empty and are filled by their setters.
Row::Row(const QString& symbol, const QColor& tint, QWidget* parent)
    : QWidget(parent)
{
    auto* h = parts = new QHBoxLayout(this);
    h->setContentsMargins(12, 9, 12, 9);
    h->setSpacing(12);
    h->addWidget(new IconTile(symbol, tint, this));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    title = new Text(QString(), 13, 400, Text::text, this);
    subtitle = new Text(QString(), 11, 400, Text::dim, this);
    subtitle->hide();
    // In a narrow window the texts wrap (a word longer than their room is cut), so the trailing
    // controls keep the room they need.
    for (Text* text : {title, subtitle}) {
        text->setWordWrap(true);
        // An explicit minimum replaces the one the label works out from its text, so a long word
        // cannot hold the row wide.
        text->setMinimumWidth(textMinimumWidth);
    }
    texts->addWidget(title);
    texts->addWidget(subtitle);
    // The texts take the room the trailing controls leave: wrapped only where they must be.
    h->addLayout(texts, 1);
    trailing = new QHBoxLayout;
    trailing->setSpacing(12);
    h->addLayout(trailing);
    setMinimumHeight(44);
}

// Passes the new title on to the controls that addTrailing() named after it, so title and controls
// can be set in either order and a language change reaches both.
void Row::setTitle(const QString& t)
{
    title->setText(t);
    for (QWidget* w : std::as_const(named)) {
        // The list holds QPointers, which turn null when a control is deleted; such entries stay
        // in the list and are passed over.
        if (w) {
            w->setAccessibleName(t);
        }
    }
}

void Row::setSubtitle(const QString& s)
{
    subtitle->setText(s);
    // A hidden label takes neither height nor spacing in the column, so a row without a subtitle
    // has its title centred alone.
    subtitle->setVisible(!s.isEmpty());
}

// The stretch indices count the items in the order the constructor adds them: 1 is the column of
// texts, 2 the trailing controls. An item inserted before them would shift both.
void Row::wrapSubtitle()
{
    subtitle->setWordWrap(true);
    // The icon, the texts, the space before the controls, the controls.
    parts->setStretch(1, 1);
    parts->setStretch(2, 0);
}

// The search for controls happens once, here: children given to the widget after this call are not
// named. A composite control should therefore be fully built before it is added.
void Row::addTrailing(QWidget* w)
{
    trailing->addWidget(w, 0, Qt::AlignVCenter);
    // The painted controls have no text of their own: assistive tools name them by the row's
    // title, as a sighted user reads it beside them. Controls that name themselves keep theirs.
    QList<QWidget*> controls = w->findChildren<QWidget*>();
    // findChildren() returns descendants but not the widget itself, which has to be looked at as
    // well.
    controls.prepend(w);
    for (QWidget* c : std::as_const(controls)) {
        // The added widget takes the title even if it cannot be focused; a descendant takes it
        // only if Tab reaches it. So a Stepper gets the title, its plus and minus keep the names
        // they have, and its unfocusable number stays unnamed.
        if (c->accessibleName().isEmpty() && (c == w || (c->focusPolicy() & Qt::TabFocus))) {
            // Text declares an enumerator called text that hides QLabel's method of that name,
            // hence the qualified call.
            c->setAccessibleName(title->QLabel::text());
            named.append(c);
        }
    }
}

Divider::Divider(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(1);
}

void Divider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(QRect(46, 0, width() - 46, 1), alpha(Theme::colors().text, 0.08));
}

Card::Card(QWidget* parent)
    : QWidget(parent)
{
    column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
}

void Card::addRow(QWidget* row)
{
    // The count covers whatever is in the column, including items a caller put there through
    // rows(). Three rows added here make five items: row, divider, row, divider, row.
    if (column->count() > 0) {
        column->addWidget(new Divider(this));
    }
    column->addWidget(row);
}

void Card::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor text = Theme::colors().text;
    fillRounded(p, rect(), 12, alpha(text, 0.045), alpha(text, 0.08));
}

// ---- Pill picker -----------------------------------------------------------------------------

class Pill : public Choice {
public:
    // The picker is the parent and so owns the pill. The pill also reads the picker's private
    // selection and compact flag when it measures and paints itself.
    Pill(PillPicker* picker, const PillOption& option)
        : Choice(picker)
        , picker(picker)
        , option(option)
    {
        setFocusPolicy(Qt::StrongFocus);
        setText(option.title);
        setAccessibleName(option.title);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        // Measured in the semibold weight of the selected state even when the pill is not
        // selected, so that selecting it does not change the room it asks for.
        const QFontMetrics fm(uiFont(12, 600));
        // Ten for the icon, five for the gap, then the title and 8 on either side: a title 40 wide
        // asks for 71.
        const int w = 10 + 5 + fm.horizontalAdvance(option.title) + 16;
        const int pad = picker->compact ? 5 : 7;
        return {w, std::max(fm.height(), 11) + 2 * pad};
    }

    // Far narrower than the hint, so a tight layout can squeeze the pills; paintEvent() then
    // shortens the title with an ellipsis.
    QSize minimumSizeHint() const override { return {24, sizeHint().height()}; }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Theme::Colors c = Theme::colors();
        // The look follows the picker's selection, not the button's own checked state, which
        // serves assistive tools. setSelection() keeps the two in step.
        const bool on = picker->selected == option.tag;
        const QColor fg = on ? c.text : c.dim;
        const QFont f = uiFont(12, on ? 600 : 400);
        const QFontMetrics fm(f);
        // Sets aside 8 for the margins where sizeHint() asks for 16, so a pill at its natural
        // width has room to spare: 71 leaves 48 for a title of 40.
        const int room = width() - 8 - 10 - 5;
        const QString title = fm.elidedText(option.title, Qt::ElideRight, std::max(0, room));
        const int w = 10 + 5 + fm.horizontalAdvance(title);
        // Centres icon, gap and title as one group. At a width of 71 with a title of 40 the group
        // is 55 wide, starts at 8, and the title starts at 23.
        const double x = (width() - w) / 2.0;
        drawSymbol(p, QRectF(x, (height() - 10.5) / 2.0, 10.5, 10.5), option.icon, fg);
        p.setFont(f);
        p.setPen(fg);
        p.drawText(QRectF(x + 15, 0, width() - x - 15, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   title);
        if (hasFocus()) {
            p.setPen(QPen(alpha(c.accent, 0.8), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
        }
    }

    // Left and Right step from this pill, the one with the focus, which need not be the selected
    // one. They must not reach QAbstractButton, which has its own arrow-key handling that moves
    // the focus.
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right) {
            picker->step(option.tag, e->key() == Qt::Key_Left ? -1 : 1);
            return;
        }
        QAbstractButton::keyPressEvent(e);
    }

    PillPicker* picker;
    PillOption option;
};

namespace {

// The selected pill's rounded highlight with its soft shadow.
class Highlight : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Theme::Colors c = Theme::colors();
        // The margins leave room for the shadow, with more below than above because the shadow is
        // shifted one pixel down.
        const QRectF r = QRectF(rect()).adjusted(2, 1, -2, -3);
        // Shadow: black at 0.18, radius 2, one down.
        for (int i = 2; i >= 1; --i) {
            p.setPen(Qt::NoPen);
            // Two passes stand in for a blur. The outer one is grown by 1 with alpha 18 / 2 = 9 of
            // 255, the inner one by 0.5 with alpha 18, so the shadow gets denser towards the pill.
            p.setBrush(QColor(0, 0, 0, 18 / i));
            p.drawRoundedRect(r.translated(0, 1).adjusted(-i * 0.5, -i * 0.5, i * 0.5, i * 0.5),
                              7 + i * 0.5, 7 + i * 0.5);
        }
        fillRounded(p, r, 7, alpha(c.background, 0.9), alpha(c.text, 0.08));
    }
};

} // namespace

PillPicker::PillPicker(bool compact, QWidget* parent)
    : QWidget(parent)
    , compact(compact)
{
    layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    // The highlight is a child but not part of the layout: placeHighlight() and the animation
    // alone set its geometry.
    highlight = new Highlight(this);
    // Keeps the highlight from taking clicks meant for the pills.
    highlight->setAttribute(Qt::WA_TransparentForMouseEvents);
    highlight->hide();
    slide = new QPropertyAnimation(highlight, "geometry", this);
    Spring::configure(*slide, Spring::Kind::settingsPage);
}

void PillPicker::setOptions(const std::vector<PillOption>& next)
{
    // Sizes are compared first because std::equal with three iterators reads as many elements from
    // the second range as the first one has. Equal options return early and keep the existing
    // pills, along with their keyboard focus.
    const bool same = next.size() == options.size() &&
                      std::equal(next.begin(), next.end(), options.begin(), [](auto& a, auto& b) {
                          return a.tag == b.tag && a.title == b.title && a.icon == b.icon;
                      });
    if (same) {
        return;
    }
    for (Pill* pill : pills) {
        // Deleting a widget also takes it out of its parent and its layout, so no further removal
        // is needed.
        delete pill;
    }
    pills.clear();
    options = next;
    for (const PillOption& o : options) {
        auto* pill = new Pill(this, o);
        // The selection may have been set before its option existed, so new pills take their state
        // from it here.
        pill->setChosen(o.tag == selected);
        // The tag is captured by value, as the loop's reference points into a vector that a later
        // call replaces. A click only reports; the selection moves when the owner answers with
        // setSelection().
        connect(pill, &Choice::chosen, this, [this, tag = o.tag] { Q_EMIT picked(tag); });
        layout->addWidget(pill, 1);
        // A layout places only shown widgets, and one added to a shown picker would be shown
        // only later: the highlight would take the geometry of a pill not yet placed.
        pill->show();
        pill->installEventFilter(this);
        pills.push_back(pill);
    }
    // The highlight and the pills are siblings, and the highlight has to be at the bottom of the
    // stack or it would cover the titles.
    highlight->lower();
    // Forces the layout to place the pills now, so that placeHighlight() reads their final
    // geometry.
    layout->activate();
    placeHighlight(false);
}

bool PillPicker::eventFilter(QObject* watched, QEvent* event)
{
    // The selected pill moves when the layout changes its share (new titles, a new width):
    // the highlight stays under it, unless it is sliding there anyway.
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
        watched == pill(selected) && slide->state() != QAbstractAnimation::Running) {
        placeHighlight(false);
    }
    // The base class lets the event through, so the pill still handles its own move or resize.
    return QWidget::eventFilter(watched, event);
}

QSize PillPicker::sizeHint() const
{
    int widest = 0;
    for (const Pill* pill : pills) {
        widest = std::max(widest, pill->sizeHint().width());
    }
    const QSize natural = QWidget::sizeHint();
    const int n = static_cast<int>(pills.size());
    const QMargins m = layout->contentsMargins();
    // Pills get equal shares, so the widest one decides. Three pills with a widest of 71 need 2 +
    // 2 + 3 * 71 + 2 * 2 = 221. With no pills, the bound at 0 keeps the spacing from turning
    // negative.
    return {std::max(natural.width(),
                     m.left() + m.right() + n * widest + std::max(0, n - 1) * layout->spacing()),
            natural.height()};
}

// The new tag is stored before the highlight is placed, because placeHighlight() looks up its
// target through it. Setting the same tag again does not animate; it stops a running slide and
// puts the highlight at its target.
void PillPicker::setSelection(int tag)
{
    const bool moved = tag != selected;
    selected = tag;
    placeHighlight(moved && isVisible() && animationsOn());
    for (Pill* pill : pills) {
        pill->setChosen(pill->option.tag == tag);
        pill->update();
    }
}

// Returns the first pill with the tag, or null if there is none. The initial selection of -1 finds
// nothing unless an option uses that tag.
QAbstractButton* PillPicker::pill(int tag) const
{
    for (Pill* p : pills) {
        if (p->option.tag == tag) {
            return p;
        }
    }
    return nullptr;
}

// Visibility depends on the parents too, so the result is empty while the picker is not on screen.
// During a slide it is the position in between.
QRect PillPicker::highlightGeometry() const
{
    return highlight->isVisible() ? highlight->geometry() : QRect();
}

// Moves by position in the list, not by tag value, and does not wrap: from the last of three
// options, index 2, a step of 1 gives 3 and nothing happens. An unknown tag is ignored as well.
void PillPicker::step(int from, int by)
{
    for (size_t i = 0; i < options.size(); ++i) {
        if (options[i].tag == from) {
            // Signed arithmetic, so that a step left from index 0 gives -1 and fails the range
            // check instead of wrapping to a huge index.
            const auto j = static_cast<std::ptrdiff_t>(i) + by;
            if (j >= 0 && j < static_cast<std::ptrdiff_t>(options.size())) {
                // Relies on pills and options having the same order and length, which setOptions()
                // ensures. The focus moves whether or not the owner accepts the new choice.
                pills[static_cast<size_t>(j)]->setFocus(Qt::TabFocusReason);
                Q_EMIT picked(options[static_cast<size_t>(j)].tag);
            }
            return;
        }
    }
}

void PillPicker::placeHighlight(bool animate)
{
    Pill* target = static_cast<Pill*>(pill(selected));
    if (!target) {
        slide->stop();
        highlight->hide();
        return;
    }
    const QRect to = target->geometry();
    // A hidden highlight has no meaningful place to slide from, so it is put at the target
    // directly.
    if (animate && highlight->isVisible()) {
        slide->stop();
        // Starts from where the highlight is now, so a new choice made in mid-slide continues from
        // there without a jump.
        slide->setStartValue(highlight->geometry());
        slide->setEndValue(to);
        slide->start();
    } else {
        // A slide left running would overwrite the geometry set next.
        slide->stop();
        highlight->setGeometry(to);
        highlight->show();
    }
}

void PillPicker::resizeEvent(QResizeEvent*)
{
    // The pills must be placed for the new width first, or the highlight would take its geometry
    // from the old one.
    layout->activate();
    placeHighlight(false);
}

void PillPicker::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    fillRounded(p, rect(), 9, alpha(Theme::colors().text, 0.06), std::nullopt);
}

// ---- Stepper ---------------------------------------------------------------------------------

namespace {

class StepButton : public QAbstractButton {
public:
    StepButton(const QString& symbol, QWidget* parent)
        : QAbstractButton(parent)
        , symbol(symbol)
    {
        setFixedSize(28, 24);
        setFocusPolicy(Qt::NoFocus); // the stepper itself takes the keys
        setAccessibleName(symbol);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The box is centred in the button: 8.75 + 10.5 + 8.75 = 28 and 6.75 + 10.5 + 6.75 = 24.
        drawSymbol(p, QRectF(8.75, 6.75, 10.5, 10.5), symbol, Theme::colors().text);
    }

private:
    QString symbol;
};

// The stepper's value, 34 wide. A new value rolls in from below while the old one leaves
// upward and fades, on the stepper's spring; the direction is the same either way.
class RollingNumber : public QWidget {
public:
    explicit RollingNumber(QWidget* parent)
        : QWidget(parent)
    {
        setFixedWidth(34);
        setFont(uiFont(13, 600));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        roll.setStartValue(0.0);
        roll.setEndValue(1.0);
        QObject::connect(&roll, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            progress = v.toDouble();
            update();
        });
    }

    // Hides QWidget::show(), so on this type the name sets the text and does not change
    // visibility. If a roll is still running, its old text is dropped and the new roll starts from
    // the text that was coming in.
    void show(const QString& text)
    {
        if (text == shown) {
            return;
        }
        leaving = shown;
        shown = text;
        roll.stop();
        if (isVisible() && !leaving.isEmpty() && animationsOn()) {
            // Set by hand so that a repaint before the animation's first tick still shows the old
            // text.
            progress = 0;
            Spring::configure(roll, Spring::Kind::stepper);
            roll.start();
        } else {
            // Without an animation the new text stands in place at once; this covers the first
            // text and a widget that is not visible.
            progress = 1;
        }
        update();
    }

    QString text() const { return shown; }

    QSize sizeHint() const override { return {34, fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setClipRect(rect());
        const QColor color = Theme::colors().text;
        // Both texts travel 60 percent of the height. At a height of 20 that is 12: halfway
        // through, the old text is 6 above the centre and the new one 6 below, each at half
        // opacity.
        const double lift = height() * 0.6;
        // The spring overshoots a little past 1; the texts follow it, the fades stop at the ends.
        const double fade = std::clamp(progress, 0.0, 1.0);
        if (fade < 1 && !leaving.isEmpty()) {
            p.setOpacity(1 - fade);
            p.setPen(color);
            p.drawText(QRectF(rect()).translated(0, -lift * progress), Qt::AlignCenter, leaving);
        }
        p.setOpacity(fade);
        p.setPen(color);
        p.drawText(QRectF(rect()).translated(0, lift * (1 - progress)), Qt::AlignCenter, shown);
    }

private:
    QString shown, leaving;
    double progress = 1;
    QVariantAnimation roll;
};

} // namespace

Stepper::Stepper(int low, int high, QWidget* parent)
    : QWidget(parent)
    , low(low)
    , high(high)
{
    installAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    minus = new StepButton(QStringLiteral("minus"), this);
    plus = new StepButton(QStringLiteral("plus"), this);
    auto* rolling = new RollingNumber(this);
    // Matches the initial value of 0, and gives the first setValue() an old text to roll away
    // from.
    rolling->show(QStringLiteral("0"));
    number = rolling;
    h->addWidget(minus);
    h->addWidget(number);
    h->addWidget(plus);
    connect(minus, &QAbstractButton::clicked, this, [this] { step(-1); });
    connect(plus, &QAbstractButton::clicked, this, [this] { step(1); });
}

// The value is not clamped to the range. It is stored before assistive tools are notified, so a
// tool that asks back gets the new one, and they are notified only of a real change.
void Stepper::setValue(int v)
{
    const bool changed = current != v;
    current = v;
    // The member is a plain QWidget pointer because RollingNumber is local to this file. The cast
    // holds as long as the constructor assigns nothing else to it.
    static_cast<RollingNumber*>(number)->show(QString::number(v));
    if (changed) {
        QAccessibleValueChangeEvent event(this, v);
        QAccessible::updateAccessibility(&event);
    }
}

QString Stepper::valueText() const
{
    return static_cast<RollingNumber*>(number)->text();
}

// Reports the wanted value but does not store it; the display changes once the owner calls
// setValue(). With a range of 1 to 10 and a value of 12, minus reports 11 and plus does nothing.
void Stepper::step(int by)
{
    // A step happens only inside the range; a value outside it still steps back towards it.
    if ((by < 0 && low < current) || (by > 0 && current < high)) {
        Q_EMIT stepped(current + by);
    }
}

void Stepper::keyPressEvent(QKeyEvent* e)
{
    // The step keys count as handled even at the end of the range, so they do not pass on to the
    // parent there.
    switch (e->key()) {
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Minus: step(-1); return;
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Plus: step(1); return;
    default: QWidget::keyPressEvent(e);
    }
}

void Stepper::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const Theme::Colors c = Theme::colors();
    fillRounded(p, rect(), height() / 2.0, alpha(c.text, 0.07), std::nullopt);
    if (hasFocus()) {
        p.setPen(QPen(alpha(c.accent, 0.8), 1.5));
        p.setBrush(Qt::NoBrush);
        // The ring lies one pixel inside the capsule, with a radius smaller by one: at a height of
        // 24 the fill has 12 and the ring 11.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), height() / 2.0 - 1,
                          height() / 2.0 - 1);
    }
}

// ---- Badges and key caps ---------------------------------------------------------------------

ValuePill::ValuePill(QWidget* parent)
    : QLabel(parent)
{
    setFont(uiFont(11.5, 500));
    setAlignment(Qt::AlignCenter);
    setMinimumWidth(40);
    setContentsMargins(6, 3, 6, 3);
}

void ValuePill::paintEvent(QPaintEvent* e)
{
    {
        QPainter p(this);
        fillRounded(p, rect(), height() / 2.0, alpha(Theme::colors().text, 0.07), std::nullopt);
    }
    setTextColor(this, Theme::colors().text);
    QLabel::paintEvent(e);
}

Keycap::Keycap(const QString& key, QWidget* parent)
    : QLabel(key, parent)
{
    setFont(uiFont(11.5, 500));
    setAlignment(Qt::AlignCenter);
    setContentsMargins(7, 3, 7, 4); // one more below for the hard shadow
}

void Keycap::paintEvent(QPaintEvent* e)
{
    {
        QPainter p(this);
        const QColor text = Theme::colors().text;
        // The cap gives up its bottom pixel to the edge: at a height of 24 it spans 0 to 23, and
        // the same shape moved down by one reaches 24.
        const QRectF key = QRectF(rect()).adjusted(0, 0, 0, -1);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 31)); // the hard one-pixel edge below
        p.drawRoundedRect(key.translated(0, 1), 5, 5);
        fillRounded(p, key, 5, alpha(text, 0.07), alpha(text, 0.08));
    }
    setTextColor(this, Theme::colors().text);
    QLabel::paintEvent(e);
}

// ---- Choice ----------------------------------------------------------------------------------

Choice::Choice(QWidget* parent)
    : QAbstractButton(parent)
{
    installAccessibility();
    setCheckable(true);
    // A click emits clicked() without changing the checked state, because nextCheckState() is
    // overridden to do nothing.
    connect(this, &QAbstractButton::clicked, this, &Choice::chosen);
    // Only toggle() gets here with the signals on, and only an assistive tool calls that: the
    // state goes back to what the owner set, which the choice then updates.
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        // setChosen() blocks the signals, so putting the state back does not run this handler
        // again.
        setChosen(!on);
        Q_EMIT chosen();
    });
}

// With the signals on, setChecked() would emit toggled(), and the handler in the constructor would
// undo the change and report it as a user's choice.
void Choice::setChosen(bool on)
{
    const QSignalBlocker block(this);
    setChecked(on);
}

// ---- Switch ----------------------------------------------------------------------------------

Switch::Switch(QWidget* parent)
    : QAbstractButton(parent)
{
    // nextCheckState() is not overridden here, so unlike a Choice the switch turns itself on a
    // click.
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Switch::sizeHint() const
{
    return {32, 18};
}

void Switch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme::Colors c = Theme::colors();
    if (!isEnabled()) {
        // Stays in force for the rest of the painting, so track, knob and shadow fade together.
        p.setOpacity(0.45);
    }
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? c.accent : alpha(c.text, 0.14));
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // At the hinted size of 32 by 18 the track is 17 high and the knob 14, with 1.5 free around
    // it.
    const double d = track.height() - 3;
    // QRectF::right() is the true edge, without the off-by-one of QRect. At a width of 32 the knob
    // sits at 31.5 - 1.5 - 14 = 16 when on and at 2 when off.
    const double x = isChecked() ? track.right() - 1.5 - d : track.left() + 1.5;
    // The knob's shadow is the same circle half a pixel lower, drawn first so that the white knob
    // covers all but its lower rim.
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 1.5, d, d));
    if (hasFocus()) {
        p.setPen(QPen(alpha(c.accent, 0.6), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track.adjusted(-0.5, -0.5, 0.5, 0.5), height() / 2.0, height() / 2.0);
    }
}

} // namespace tamsu::app::Controls
