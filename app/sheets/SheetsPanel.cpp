#include "app/sheets/SheetsPanel.h"

#include "app/l10n/L10n.h"
#include "app/look/Theme.h"
#include "app/platform/Icons.h"
#include "app/platform/RelativeTime.h"
#include "app/platform/Spring.h"
#include "engine/Engine.h"
#include "engine/Rates.h"
#include "platform/Clock.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <string>

namespace tamsu::app {

namespace {

QFont fontOf(double pixels, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    font.setPixelSize(static_cast<int>(pixels + 0.5));
    font.setWeight(weight);
    return font;
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

void setTextColor(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

QString fromU16(const std::u16string& s)
{
    return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}

// The panel itself: the palette's background with a faint line along its trailing edge.
class PanelBody : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Theme::Colors colors = Theme::colors();
        QPainter painter(this);
        painter.fillRect(rect(), colors.background);
        painter.fillRect(QRectF(width() - 1, 0, 1, height()), withAlpha(colors.text, 0.08));
    }
};

} // namespace

// SheetRow -------------------------------------------------------------------------------------

SheetRow::SheetRow(QWidget* parent)
    : QAbstractButton(parent)
    , title(new QLabel(this))
    , summary(new QLabel(this))
    , dot(new QLabel(QStringLiteral("\u00B7"), this))
    , age(new QLabel(this))
    , hint(new QLabel(this))
    , trash(new QToolButton(this))
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::ArrowCursor);
    title->setFont(fontOf(13));
    for (QLabel* label : {summary, dot, age})
        label->setFont(fontOf(11));
    hint->setFont(fontOf(10.5));
    for (QLabel* label : {title, summary, dot, age, hint})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    trash->setAutoRaise(true);
    trash->setFixedSize(22, 22);
    trash->setIconSize(QSize(11, 11));
    trash->setFocusPolicy(Qt::NoFocus);
    connect(trash, &QToolButton::clicked, this, [this] {
        if (onDelete)
            onDelete();
    });

    auto* detail = new QHBoxLayout;
    detail->setSpacing(5);
    detail->setContentsMargins(0, 0, 0, 0);
    detail->addWidget(summary);
    detail->addWidget(dot);
    detail->addWidget(age);
    detail->addStretch(1);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->addWidget(title);
    lines->addLayout(detail);
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(10);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->addLayout(lines, 1);
    layout->addSpacing(4);
    layout->addWidget(hint);
    layout->addWidget(trash);
}

void SheetRow::showSheet(const SheetStore::Sheet& sheet, int index, bool selected, bool canDelete,
                         const QString& digitKeys)
{
    sheetID = sheet.id;
    modified = sheet.modified;
    this->index = index;
    this->selected = selected;
    this->canDelete = canDelete;
    const QString name = SheetStore::title(sheet.text);
    title->setText(name);
    title->setFont(fontOf(13, selected ? QFont::DemiBold : QFont::Normal));
    const std::optional<QString> sum = SheetsPanel::summary(sheet.text);
    summary->setText(sum.value_or(QString()));
    summary->setVisible(sum.has_value());
    dot->setVisible(sum.has_value());
    hint->setText(index <= 8 ? digitKeys.arg(index + 1) : QString());
    trash->setToolTip(L10n::t(QStringLiteral("deleteSheet")));
    setAccessibleName(name);
    updateAge();
    restyle();
}

void SheetRow::updateAge()
{
    age->setText(RelativeTime::elapsed(platform::now() - modified, L10n::lang()));
}

QString SheetRow::titleText() const
{
    return title->text();
}

QString SheetRow::summaryText() const
{
    return summary->isVisibleTo(this) ? summary->text() : QString();
}

QString SheetRow::detailText() const
{
    const QString sum = summaryText();
    return sum.isEmpty() ? age->text() : sum + u' ' + dot->text() + u' ' + age->text();
}

QString SheetRow::hintText() const
{
    return hint->isVisibleTo(this) ? hint->text() : QString();
}

bool SheetRow::trashShown() const
{
    return trash->isVisibleTo(this);
}

QColor SheetRow::background() const
{
    const Theme::Colors colors = Theme::colors();
    if (selected)
        return withAlpha(colors.accent, 0.16);
    if (hover)
        return withAlpha(colors.text, 0.05);
    return Qt::transparent;
}

void SheetRow::restyle()
{
    const Theme::Colors colors = Theme::colors();
    setTextColor(title, colors.text);
    setTextColor(summary, colors.result);
    setTextColor(dot, colors.dim);
    setTextColor(age, colors.dim);
    setTextColor(hint, withAlpha(colors.dim, 0.7));
    trash->setIcon(Icons::icon(QStringLiteral("trash"), colors.dim, 11));
    const bool deletable = hover && canDelete;
    trash->setVisible(deletable);
    hint->setVisible(!deletable && !hint->text().isEmpty());
    update();
}

void SheetRow::paintEvent(QPaintEvent*)
{
    const QColor fill = background();
    if (fill.alpha() == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, fill);
}

void SheetRow::enterEvent(QEnterEvent* event)
{
    hover = true;
    restyle();
    QAbstractButton::enterEvent(event);
}

void SheetRow::leaveEvent(QEvent* event)
{
    hover = false;
    restyle();
    QAbstractButton::leaveEvent(event);
}

// SheetsPanel ----------------------------------------------------------------------------------

SheetsPanel::SheetsPanel(SheetStore& store, PanelState& state, QWidget* parent)
    : QWidget(parent)
    , store(store)
    , state(state)
    , body(new PanelBody(this))
    , heading(new QLabel(body))
    , plus(new QToolButton(body))
    , scroll(new QScrollArea(body))
    , list(new QVBoxLayout)
    , fade(new QGraphicsOpacityEffect(body))
{
    body->setGraphicsEffect(fade);
    heading->setFont(fontOf(13, QFont::DemiBold));
    plus->setAutoRaise(true);
    plus->setFixedSize(24, 24);
    plus->setIconSize(QSize(12, 12));
    plus->setFocusPolicy(Qt::NoFocus);
    connect(plus, &QToolButton::clicked, this, [this] {
        if (onNew)
            onNew();
    });
    auto* top = new QHBoxLayout;
    top->setContentsMargins(14, 12, 14, 8);
    top->addWidget(heading);
    top->addStretch(1);
    top->addWidget(plus);

    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    content->setLayout(list);
    list->setSpacing(2);
    list->setContentsMargins(8, 0, 8, 10);
    list->addStretch(1);
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);

    auto* column = new QVBoxLayout(body);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(top);
    column->addWidget(scroll, 1);

    refreshSoon.setSingleShot(true);
    refreshSoon.setInterval(0);
    connect(&refreshSoon, &QTimer::timeout, this, &SheetsPanel::refresh);
    connect(&store, &SheetStore::changed, this, [this] {
        if (this->state.open())
            refreshSoon.start();
    });
    ageTimer_.setInterval(1000);
    connect(&ageTimer_, &QTimer::timeout, this, [this] {
        for (SheetRow* row : std::as_const(rows))
            row->updateAge();
    });
    connect(&state, &PanelState::changed, this, &SheetsPanel::stateChanged);
    connect(&Theme::notifier(), &Theme::Notifier::didChange, this, [this] {
        restyle();
        if (this->state.open())
            refresh();
    });
    Spring::configure(slide, Spring::Kind::sheetsPanel);
    connect(&slide, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setProgress(value.toDouble()); });
    connect(&slide, &QVariantAnimation::finished, this, [this] {
        if (!this->state.open())
            hide();
    });

    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    restyle();
    setProgress(0);
    setVisible(state.open());
    if (state.open())
        stateChanged();
}

std::optional<QString> SheetsPanel::summary(const QString& text)
{
    HistoricalRates& historical = HistoricalRates::shared();
    const bool fetches = historical.fetches;
    historical.fetches = false;
    Engine engine;
    const std::vector<LineOutput> outputs = engine.evaluate(std::u16string_view(
        reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())));
    historical.fetches = fetches;
    if (engine.totalDisplay)
        return fromU16(*engine.totalDisplay);
    for (auto it = outputs.rbegin(); it != outputs.rend(); ++it) {
        if (it->display)
            return fromU16(*it->display);
    }
    return std::nullopt;
}

void SheetsPanel::refresh()
{
    refreshSoon.stop();
    const auto& sheets = store.sheets();
    const bool canDelete = sheets.size() > 1;
    QHash<QString, SheetRow*> kept;
    order.clear();
    for (size_t i = 0; i < sheets.size(); ++i) {
        const SheetStore::Sheet& sheet = sheets[i];
        // Rows are matched to sheets by identifier, so a row keeps its hover state.
        SheetRow* row = rows.take(sheet.id);
        if (!row) {
            row = new SheetRow;
            connect(row, &SheetRow::clicked, this, [this, row] {
                if (onSelect)
                    onSelect(row->id());
            });
            row->onDelete = [this, row] {
                if (onDelete)
                    onDelete(row->id());
            };
        }
        list->removeWidget(row);
        list->insertWidget(static_cast<int>(i), row);
        row->showSheet(sheet, static_cast<int>(i), sheet.id == store.currentID(), canDelete,
                       digitKeys);
        row->setVisible(true);
        kept.insert(sheet.id, row);
        order.push_back(sheet.id);
    }
    for (SheetRow* gone : std::as_const(rows)) {
        list->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    rows = kept;
}

void SheetsPanel::restyle()
{
    const Theme::Colors colors = Theme::colors();
    heading->setText(L10n::t(QStringLiteral("sheets")));
    setTextColor(heading, colors.text);
    // The list shows the panel's own background through it.
    for (QWidget* w : {static_cast<QWidget*>(scroll), scroll->viewport(), scroll->widget()}) {
        QPalette palette = w->palette();
        palette.setColor(QPalette::Window, colors.background);
        palette.setColor(QPalette::Base, colors.background);
        w->setPalette(palette);
    }
    plus->setIcon(Icons::icon(QStringLiteral("plus"), colors.dim, 12));
    plus->setToolTip(L10n::t(QStringLiteral("newSheet")) + QStringLiteral("  ") + newSheetKeys);
    body->update();
    update();
}

void SheetsPanel::stateChanged()
{
    slide.stop();
    if (state.open()) {
        if (parentWidget())
            setGeometry(parentWidget()->rect());
        restyle();
        refresh();
        QWidget::show();
        raise();
        ageTimer_.start();
    } else {
        ageTimer_.stop();
    }
    const double target = state.open() ? 1 : 0;
    if (!Spring::animationsEnabled()) {
        setProgress(target);
        if (!state.open())
            hide();
        return;
    }
    slide.setStartValue(shown);
    slide.setEndValue(target);
    slide.start();
}

void SheetsPanel::setProgress(double value)
{
    shown = value;
    // The spring may overshoot; the panel never leaves a gap at the window's edge.
    const int x = std::min(0, static_cast<int>(-panelWidth * (1 - value)));
    body->setGeometry(x, 0, panelWidth, height());
    fade->setOpacity(std::clamp(value, 0.0, 1.0));
    update();
}

void SheetsPanel::paintEvent(QPaintEvent*)
{
    const double opacity = std::clamp(shown, 0.0, 1.0);
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, static_cast<int>(0.18 * 255 * opacity + 0.5)));
    // The panel's shadow: black 0.18 fading over 14 pixels, moved 4 pixels to the right.
    const int edge = body->geometry().right() + 1;
    for (int i = 0; i < 14; ++i) {
        const double alpha = 0.18 * opacity * (1.0 - i / 14.0) * (1.0 - i / 14.0);
        painter.fillRect(QRect(edge + i, 0, 1, height()),
                         QColor(0, 0, 0, static_cast<int>(alpha * 255 + 0.5)));
    }
}

void SheetsPanel::mousePressEvent(QMouseEvent* event)
{
    // Everything beside the panel is the dimmer: a click there closes.
    if (!body->geometry().contains(event->position().toPoint()) && onClose)
        onClose();
    event->accept();
}

bool SheetsPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        setProgress(shown);
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tamsu::app
