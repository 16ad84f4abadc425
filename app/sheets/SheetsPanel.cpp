// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/sheets/SheetsPanel.h"

#include "app/l10n/L10n.h"
#include "app/look/Theme.h"
#include "app/platform/Icons.h"
#include "app/platform/RelativeTime.h"
#include "app/platform/Spring.h"
#include "engine/Engine.h"
#include "engine/Rates.h"
#include "platform/Clock.h"

#include <QElapsedTimer>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <limits>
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

// Keeps the historical rates from fetching for as long as it lives: a summary must not start a
// download just because the panel is open.
class NoFetching {
public:
    NoFetching()
        : fetches(HistoricalRates::shared().fetches)
    {
        HistoricalRates::shared().fetches = false;
    }

    ~NoFetching() { HistoricalRates::shared().fetches = fetches; }

    NoFetching(const NoFetching&) = delete;
    NoFetching& operator=(const NoFetching&) = delete;

private:
    bool fetches;
};

// The delete button's icon in a colour: drawn once for all the rows.
QIcon trashIcon(const QColor& color)
{
    static QColor drawnIn;
    static QIcon drawn;
    if (drawn.isNull() || drawnIn != color) {
        drawn = Icons::icon(QStringLiteral("trash"), color, 11);
        drawnIn = color;
    }
    return drawn;
}

} // namespace

// A one-line label that shows its text as written and ends it in "…" where it is too narrow.
// It asks for the whole text's width but takes any narrower one.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(QWidget* parent)
        : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    void setFullText(const QString& text)
    {
        if (text == full)
            return;
        full = text;
        fit();
        updateGeometry();
    }

    const QString& fullText() const { return full; }

    QSize sizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(full), fontMetrics().height()};
    }

    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        fit();
    }

    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::FontChange) {
            fit();
            updateGeometry();
        }
    }

private:
    void fit() { setText(fontMetrics().elidedText(full, Qt::ElideRight, width())); }

    QString full;
};

// A row's detail line: the summary in the result colour, "·" and the age, 5 pixels apart. The
// summary (a total is read as a whole) shows whole while the row has room for it; the age gives
// way first: short units where the whole words leave no room, then cut with "…". Only a summary
// wider than the row itself is cut, and the age goes with its "·".
class DetailLine : public QWidget {
public:
    explicit DetailLine(QWidget* parent)
        : QWidget(parent)
    {
        setFont(fontOf(11));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    void setTexts(const std::optional<QString>& newSummary, const QString& newAge,
                  const QString& newShortAge)
    {
        summary = newSummary;
        age = newAge;
        shortAge = newShortAge;
        updateGeometry();
        update();
    }

    void setSummary(const std::optional<QString>& newSummary)
    {
        setTexts(newSummary, age, shortAge);
    }

    void setColors(const QColor& result, const QColor& dim)
    {
        resultColor = result;
        dimColor = dim;
        update();
    }

    const std::optional<QString>& summaryText() const { return summary; }

    const QString& ageText() const { return age; }

    // The pieces as drawn at the current width.
    struct Pieces {
        QString summary; // empty: none drawn, nor the dot
        QString age;
    };

    Pieces shown() const
    {
        const QFontMetrics metrics = fontMetrics();
        const auto widthOf = [&](const QString& text) { return metrics.horizontalAdvance(text); };
        const int joint = widthOf(dot) + 2 * gap;
        Pieces pieces;
        if (!summary) {
            pieces.age = metrics.elidedText(widthOf(age) <= width() ? age : shortAge,
                                            Qt::ElideRight, width());
            return pieces;
        }
        const int whole = widthOf(*summary) + joint;
        if (whole >= width()) {
            pieces.summary = metrics.elidedText(*summary, Qt::ElideRight, width());
            return pieces;
        }
        pieces.summary = *summary;
        const int room = width() - whole;
        pieces.age = widthOf(age) <= room ? age : shortAge;
        pieces.age = metrics.elidedText(pieces.age, Qt::ElideRight, room);
        return pieces;
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics = fontMetrics();
        int width = metrics.horizontalAdvance(age);
        if (summary)
            width += metrics.horizontalAdvance(*summary) + metrics.horizontalAdvance(dot) + 2 * gap;
        return {width, metrics.height()};
    }

    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }

    static constexpr int gap = 5;
    static constexpr QChar dot = u'\u00B7';

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Pieces pieces = shown();
        const QFontMetrics metrics = fontMetrics();
        QPainter painter(this);
        const int baseline = (height() - metrics.height()) / 2 + metrics.ascent();
        int x = 0;
        if (!pieces.summary.isEmpty()) {
            painter.setPen(resultColor);
            painter.drawText(QPoint(x, baseline), pieces.summary);
            x += metrics.horizontalAdvance(pieces.summary) + gap;
            painter.setPen(dimColor);
            painter.drawText(QPoint(x, baseline), QString(dot));
            x += metrics.horizontalAdvance(dot) + gap;
        }
        painter.setPen(dimColor);
        painter.drawText(QPoint(x, baseline), pieces.age);
    }

private:
    std::optional<QString> summary;
    QString age;
    QString shortAge;
    QColor resultColor;
    QColor dimColor;
};

// SheetRow -------------------------------------------------------------------------------------

SheetRow::SheetRow(QWidget* parent)
    : QAbstractButton(parent)
    , title(new ElidedLabel(this))
    , detail(new DetailLine(this))
    , hint(new QLabel(this))
    , trash(new QToolButton(this))
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::ArrowCursor);
    // The panel keeps the keyboard and moves its own keyed row.
    setFocusPolicy(Qt::NoFocus);
    // Narrower than its texts when it must be: the panel decides the width.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    title->setFont(fontOf(13));
    hint->setFont(fontOf(10.5));
    hint->setTextFormat(Qt::PlainText);
    for (QWidget* part :
         {static_cast<QWidget*>(title), static_cast<QWidget*>(detail), static_cast<QWidget*>(hint)})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    trash->setAutoRaise(true);
    trash->setFixedSize(22, 22);
    trash->setIconSize(QSize(11, 11));
    trash->setFocusPolicy(Qt::NoFocus);
    connect(trash, &QToolButton::clicked, this, [this] {
        if (onDelete)
            onDelete();
    });

    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->addWidget(title);
    lines->addWidget(detail);
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(10);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->addLayout(lines, 1);
    layout->addSpacing(4);
    layout->addWidget(hint);
    layout->addWidget(trash);
}

void SheetRow::showSheet(const SheetStore::Sheet& sheet, int index, bool selected, bool canDelete,
                         const QString& digitKeys, const std::optional<QString>& summary)
{
    sheetID = sheet.id;
    shownText = sheet.text;
    modified = sheet.modified;
    this->index = index;
    this->selected = selected;
    this->canDelete = canDelete;
    const QString name = SheetStore::title(sheet.text);
    title->setFont(fontOf(13, selected ? QFont::DemiBold : QFont::Normal));
    title->setFullText(name);
    hint->setText(index <= 8 ? L10n::keys(digitKeys.arg(index + 1)) : QString());
    trash->setToolTip(L10n::t(QStringLiteral("deleteSheet")));
    trash->setAccessibleName(trash->toolTip());
    setAccessibleName(name);
    detail->setSummary(summary);
    updateAge();
    restyle();
}

void SheetRow::setSummary(const std::optional<QString>& summary)
{
    detail->setSummary(summary);
    setAccessibleDescription(detailText()); // what a screen reader reads after the title
}

std::optional<QString> SheetRow::summary() const
{
    return detail->summaryText();
}

void SheetRow::setKeyed(bool on)
{
    if (keyed == on)
        return;
    keyed = on;
    update();
}

void SheetRow::updateAge()
{
    const double elapsed = platform::now() - modified;
    const QString language = L10n::lang();
    const QString age = RelativeTime::elapsed(elapsed, language);
    if (age != detail->ageText())
        detail->setTexts(detail->summaryText(), age,
                         RelativeTime::elapsed(elapsed, language, true));
    setAccessibleDescription(detailText());
}

QString SheetRow::titleText() const
{
    return title->fullText();
}

QString SheetRow::shownTitle() const
{
    return title->text();
}

QString SheetRow::summaryText() const
{
    return detail->summaryText().value_or(QString());
}

QString SheetRow::detailText() const
{
    const std::optional<QString>& sum = detail->summaryText();
    return sum ? *sum + u' ' + DetailLine::dot + u' ' + detail->ageText() : detail->ageText();
}

QString SheetRow::shownDetail() const
{
    const DetailLine::Pieces pieces = detail->shown();
    return pieces.summary.isEmpty() ? pieces.age
                                    : pieces.summary + u' ' + DetailLine::dot + u' ' + pieces.age;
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
    if (hover || keyed)
        return withAlpha(colors.text, 0.05);
    return Qt::transparent;
}

void SheetRow::restyle()
{
    const Theme::Colors colors = Theme::colors();
    setTextColor(title, colors.text);
    detail->setColors(colors.result, colors.dim);
    setTextColor(hint, withAlpha(colors.dim, 0.7));
    // Set again only for another colour: a panel of thousands of rows restyles them all.
    if (trashColor != colors.dim) {
        trashColor = colors.dim;
        trash->setIcon(trashIcon(colors.dim));
    }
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
    body->installEventFilter(this);
    heading->setFont(fontOf(13, QFont::DemiBold));
    heading->setTextFormat(Qt::PlainText);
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
        // Rows still to be placed would be placed from a list that changed.
        workTimer.stop();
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

    workTimer.setInterval(0);
    connect(&workTimer, &QTimer::timeout, this, &SheetsPanel::work);
    setFocusPolicy(Qt::StrongFocus);

    restyle();
    setProgress(0);
    setVisible(state.open());
    if (state.open())
        stateChanged();
}

SheetsPanel::~SheetsPanel() = default;

// The evaluation of summary() taken a slice of lines at a time: a fresh engine runs the lines
// in order, as one evaluation of the whole text would, and ends with the sheet's total.
class SheetsPanel::SlicedSummary {
public:
    explicit SlicedSummary(QString text)
        : text(std::move(text))
    {}

    // Runs up to `lines` more lines (fewer when they hold `characters`); true once the whole
    // text has been evaluated.
    bool step(int lines, qsizetype characters)
    {
        const NoFetching noFetching;
        const qsizetype stop = characters >= text.size() - next ? text.size() : next + characters;
        for (int n = 0; n < lines && !done; ++n) {
            const qsizetype end = text.indexOf(u'\n', next);
            const qsizetype length = (end < 0 ? text.size() : end) - next;
            engine.lineIndex = ++lineIndex;
            try {
                LineOutput out = engine.line(
                    std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()) + next,
                                        static_cast<size_t>(length)));
                if (out.display)
                    last = std::move(out.display);
            } catch (EvalError) {
                // A line that fails outside a parse has no result.
            } catch (const std::exception&) {
            }
            engine.tagQuery.clear();
            if (end < 0) {
                finish();
                break;
            }
            next = end + 1;
            if (next > stop)
                break;
        }
        return done;
    }

    std::optional<QString> result() const
    {
        if (engine.totalDisplay)
            return fromU16(*engine.totalDisplay);
        if (last)
            return fromU16(*last);
        return std::nullopt;
    }

private:
    void finish()
    {
        done = true;
        try {
            engine.computeTotal();
        } catch (EvalError) {
            engine.totalDisplay.reset();
        } catch (const std::exception&) {
            engine.totalDisplay.reset();
        }
    }

    const QString text;
    Engine engine;
    qsizetype next = 0; // where the next line starts
    int lineIndex = 0;
    bool done = false;
    std::optional<std::u16string> last; // the last display text so far
};

std::optional<QString> SheetsPanel::summary(const QString& text)
{
    SlicedSummary whole(text);
    while (!whole.step(std::numeric_limits<int>::max(), text.size()))
        ;
    return whole.result();
}

bool SheetsPanel::summaryPending(const QString& id) const
{
    const auto isIt = [&](const Waiting& w) { return w.id == id; };
    return std::any_of(waiting.begin(), waiting.end(), isIt) ||
           std::any_of(waitingLong.begin(), waitingLong.end(), isIt);
}

void SheetsPanel::summariseNext()
{
    if (!waiting.empty()) {
        const Waiting& first = waiting.front();
        if (SheetRow* row = rows.value(first.id))
            row->setSummary(summary(first.text));
        waiting.pop_front();
        return;
    }
    // A long text begun already goes on, while a row still waits for it.
    auto next = std::find(waitingLong.begin(), waitingLong.end(), slicingFor);
    if (!slicing || next == waitingLong.end()) {
        next = waitingLong.begin();
        slicing = std::make_unique<SlicedSummary>(next->text);
        slicingFor = *next;
    }
    ++slices;
    if (!slicing->step(sliceLines, sliceCharacters))
        return;
    const std::optional<QString> result = slicing->result();
    slicing.reset();
    kept.insert(next->id, {next->text, next->modified, result});
    if (SheetRow* row = rows.value(next->id))
        row->setSummary(result);
    waitingLong.erase(next);
}

// The rows are placed a few at a time: the first ones at once, so that the panel opens with
// what it shows, the rest from the event loop. Rows are matched to sheets by identifier, so a
// row keeps its hover state.
void SheetsPanel::refresh()
{
    refreshSoon.stop();
    workTimer.stop();
    for (auto it = rows.constBegin(); it != rows.constEnd(); ++it)
        stale.insert(it.key(), it.value());
    rows.clear();
    order.clear();
    // Every row asks for its summary again as it is placed.
    waiting.clear();
    waitingLong.clear();
    // Showing a widget lays out its parent's layout at once: row by row that would lay out
    // every row placed so far each time. The list is laid out once a turn instead.
    list->setEnabled(false);
    placeRows(firstRows);
    list->setEnabled(true);
    list->activate();
    if (state.open() && !settled())
        workTimer.start();
}

void SheetsPanel::work()
{
    // The panel is painted with its first rows before anything else is done. A panel that is
    // not on the screen (its window not exposed yet, or minimised) waits only a moment.
    if (!painted && body->isVisible() && !body->rect().isEmpty()) {
        const QWindow* shown = window()->windowHandle();
        if ((shown && shown->isExposed()) || sinceOpened.elapsed() < paintWaitMilliseconds)
            return;
    }
    QElapsedTimer spent;
    spent.start();
    const size_t count = store.sheets().size();
    const bool placing = order.size() < count;
    list->setEnabled(false);
    // Summaries and rows take turns, so that neither a long sheet's summary holds back the
    // rows nor thousands of rows their summaries.
    const auto summaries = [&] { return !waiting.empty() || !waitingLong.empty(); };
    while (spent.elapsed() < turnMilliseconds && (summaries() || order.size() < count)) {
        if (summaries())
            summariseNext();
        if (order.size() < count && spent.elapsed() < turnMilliseconds)
            placeRows(rowsPerStep);
    }
    list->setEnabled(true);
    if (placing)
        list->activate();
    if (!summaries() && order.size() == count)
        workTimer.stop();
}

void SheetsPanel::placeRows(int count)
{
    const auto& sheets = store.sheets();
    const bool canDelete = sheets.size() > 1;
    const size_t stop = std::min(sheets.size(), order.size() + static_cast<size_t>(count));
    for (size_t i = order.size(); i < stop; ++i) {
        const SheetStore::Sheet& sheet = sheets[i];
        SheetRow* row = stale.take(sheet.id);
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
        const int at = static_cast<int>(i);
        if (list->indexOf(row) != at) {
            list->removeWidget(row);
            list->insertWidget(at, row);
        }
        // The summary follows from the event loop; until then a row keeps the one it showed
        // for the same text, and a long sheet shows the one kept for it.
        std::optional<QString> sum;
        const auto found = kept.constFind(sheet.id);
        if (sheet.text.size() >= slicedFrom && found != kept.constEnd() &&
            found->modified == sheet.modified && found->text == sheet.text) {
            sum = found->summary;
        } else {
            (sheet.text.size() < slicedFrom ? waiting : waitingLong)
                .push_back({sheet.id, sheet.text, sheet.modified});
            if (row->shows(sheet.text))
                sum = row->summary();
        }
        row->showSheet(sheet, at, sheet.id == store.currentID(), canDelete, digitKeys, sum);
        row->setKeyed(sheet.id == keyedID);
        row->setVisible(true);
        rows.insert(sheet.id, row);
        order.push_back(sheet.id);
    }
    if (order.size() == sheets.size())
        finishRows();
}

void SheetsPanel::finishRows()
{
    const auto& sheets = store.sheets();
    for (SheetRow* gone : std::as_const(stale)) {
        list->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    stale.clear();
    if (!rows.contains(keyedID))
        keyedID = store.currentID();
    if (SheetRow* row = rows.value(keyedID))
        row->setKeyed(true);

    // Summaries of sheets that are gone or have changed are forgotten, and so is a long text
    // begun that no row waits for any more.
    for (auto it = kept.begin(); it != kept.end();) {
        const bool current = std::any_of(sheets.begin(), sheets.end(), [&](const auto& sheet) {
            return sheet.id == it.key() && sheet.text == it->text;
        });
        it = current ? std::next(it) : kept.erase(it);
    }
    if (slicing &&
        std::find(waitingLong.begin(), waitingLong.end(), slicingFor) == waitingLong.end())
        slicing.reset();
}

bool SheetsPanel::settled() const
{
    return order.size() == store.sheets().size() && stale.isEmpty() && waiting.empty() &&
           waitingLong.empty() && !refreshSoon.isActive();
}

// Up and Down move the keyboard's row, Return opens its sheet; the panel takes every other key
// so that none reaches the editor hidden behind it.
bool SheetsPanel::handleKey(const QKeyEvent& event)
{
    const int at = static_cast<int>(std::find(order.begin(), order.end(), keyedID) - order.begin());
    switch (event.key()) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (order.empty())
            return true;
        const int step = event.key() == Qt::Key_Up ? -1 : 1;
        const int last = static_cast<int>(order.size()) - 1;
        const int next = at > last ? 0 : std::clamp(at + step, 0, last);
        if (SheetRow* old = rows.value(keyedID))
            old->setKeyed(false);
        keyedID = order[static_cast<size_t>(next)];
        SheetRow* row = rows.value(keyedID);
        row->setKeyed(true);
        scroll->ensureWidgetVisible(row, 0, 0);
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (at < static_cast<int>(order.size()) && onSelect)
            onSelect(keyedID);
        return true;
    default: return false;
    }
}

void SheetsPanel::keyPressEvent(QKeyEvent* event)
{
    handleKey(*event);
    event->accept();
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
    plus->setToolTip(L10n::t(QStringLiteral("newSheet")) + QStringLiteral("  ") +
                     L10n::keys(newSheetKeys));
    plus->setAccessibleName(L10n::t(QStringLiteral("newSheet")));
    body->update();
    update();
}

void SheetsPanel::stateChanged()
{
    slide.stop();
    if (state.open()) {
        keyedID = store.currentID();
        painted = false;
        sinceOpened.start();
        restyle();
        refresh();
        QWidget::show();
        raise();
        ageTimer_.start();
    } else {
        ageTimer_.stop();
        workTimer.stop();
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
    // The first paint already shows the panel on its way in, one frame along, rather than
    // where it was: nothing moves on the screen before the animation's first tick otherwise.
    slide.setCurrentTime(firstFrameMilliseconds);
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
    if (watched == body && event->type() == QEvent::Paint)
        painted = true;
    return QWidget::eventFilter(watched, event);
}

void SheetsPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The panel is as tall as the area its owner gave.
    setProgress(shown);
}

} // namespace tamsu::app
