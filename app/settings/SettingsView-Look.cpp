// SPDX-License-Identifier: GPL-3.0-or-later
// The theme grid and the material and text cards of the settings page.
#include "app/l10n/L10n.h"
#include "app/look/Theme.h"
#include "app/platform/Icons.h"
#include "app/platform/StoredSettings.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/SettingsView.h"
#include "engine/Engine.h"

#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace tamsu::app {

namespace {

// The minimum decides only how many columns fit. The tiles then share the full width, so they are
// usually wider, and a single column in a very narrow grid may be narrower.
constexpr int tileMinWidth = 116;
constexpr int gridSpacing = 12;
constexpr int blockHeight = 66;
constexpr int nameGap = 7;
constexpr int checkOverhang = 5; // the check mark sits 5 right of and 5 above the block's corner
// The font slider's points: the sizes worth a drag, inside the setting's wider range (the
// menu's keys reach the rest). A size beyond them rests the slider at the nearer end.
constexpr int fontSliderLow = 11;
constexpr int fontSliderHigh = 28;

// Replaces the colour's alpha instead of multiplying it. The colour comes in by value, so the
// palette's own entry stays as it was.
QColor faded(QColor c, double a)
{
    c.setAlphaF(static_cast<float>(a));
    return c;
}

// A whole number for a badge, kept inside the range of the conversion.
long long badgeNumber(double v)
{
    // This test has to come first: clamp passes a nan through, and converting a nan to an integer
    // is undefined.
    if (!std::isfinite(v)) {
        return 0;
    }
    // Converting a double outside the 64-bit range is undefined too; 1e15 lies well inside it, so
    // 1e300 becomes 1000000000000000.
    return static_cast<long long>(std::clamp(v, -1e15, 1e15));
}

// A slider that would like to be as wide as its maximum and yields when the row is short.
class WideSlider : public QSlider {
public:
    WideSlider(int maxWidth, QWidget* parent)
        : QSlider(Qt::Horizontal, parent)
    {
        setMaximumWidth(maxWidth);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    // The maximum width doubles as the preferred one, so the constructor has to set it; Qt's
    // default maximum would ask for millions of pixels. The Preferred policy lets a layout shrink
    // the slider from there down to the 52 of minimumSizeHint.
    QSize sizeHint() const override { return {maximumWidth(), QSlider::sizeHint().height()}; }

    QSize minimumSizeHint() const override { return {52, QSlider::minimumSizeHint().height()}; }
};

// Fades a widget to 45 % and disables it, or undoes both. The effect is created once, belongs to
// the widget and is reused on later calls. Disabling a widget also disables its children, so
// dimming a row stops the slider inside it.
void setDimmed(QWidget* w, bool dimmed)
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(w);
        w->setGraphicsEffect(effect);
    }
    effect->setOpacity(dimmed ? 0.45 : 1.0);
    // At full opacity the effect is switched off, which spares the widget the detour through an
    // offscreen pixmap on each paint.
    effect->setEnabled(dimmed);
    w->setEnabled(!dimmed);
}

} // namespace

// One palette's preview tile: three sample lines in the palette's own colours, a ring and a
// check mark when it is the current theme, and a slight growth under the pointer.
class ThemeTile : public Controls::Choice {
public:
    // The tile keeps the palette's index and looks the palette up again when it paints, so the
    // index must stay valid in Theme::palettes() for the tile's whole life.
    ThemeTile(size_t index, QWidget* parent)
        : Controls::Choice(parent)
        , index(index)
    {
        const Palette& p = Theme::palettes()[index];
        // The object name also carries the palette's identifier: buildThemeGrid and refreshLook
        // get it back by cutting the first five characters. A change to the "tile:" prefix has to
        // be made in those places as well.
        setObjectName(QStringLiteral("tile:") + p.id);
        setAccessibleName(p.name);
        setFocusPolicy(Qt::StrongFocus);
        hoverAnimation.setDuration(150);
        hoverAnimation.setEasingCurve(QEasingCurve::OutCubic);
        // Each animation step stores the new amount and publishes it, so the properties and the
        // picture move together.
        QObject::connect(&hoverAnimation, &QVariantAnimation::valueChanged, this,
                         [this](const QVariant& v) {
                             hoverAmount = v.toDouble();
                             publish();
                         });
    }

    // Shows the tile's look as properties (for tests and accessibility tools) and repaints.
    void publish()
    {
        // The properties are copies, not live values. Whoever changes `selected` or `hoverAmount`
        // has to call publish() afterwards, as refreshLook and setHover do, or the properties and
        // the picture stay behind.
        setProperty("scale", scale());
        setProperty("borderOpacity", selected ? 1.0 : borderOpacity());
        update();
    }

    // The sum of the parts paintEvent stacks from top to bottom: with a name 14 high, 5 + 66 + 7 +
    // 14 = 92. ThemeGrid uses it for both its height and its tile positions.
    static int tileHeight() { return checkOverhang + blockHeight + nameGap + nameHeight(); }

    // Measured in the heavier weight that the selected name uses, whichever tile is selected, so
    // choosing another theme never changes the grid's height.
    static int nameHeight() { return QFontMetrics(Controls::uiFont(11.5, 600)).height(); }

    bool selected = false;
    bool hover = false;
    double hoverAmount = 0; // 0 … 1, animated

    // The scale the block is drawn at and its border's opacity, for tests.
    double scale() const { return selected ? 1.0 : 1.0 + 0.02 * hoverAmount; }

    // Runs from 0.1 at rest to 0.25 under the pointer, 0.175 halfway. It applies to unselected
    // tiles only; the selected one has the accent ring instead.
    double borderOpacity() const { return 0.1 + 0.15 * hoverAmount; }

protected:
    void enterEvent(QEnterEvent*) override { setHover(true); }

    void leaveEvent(QEvent*) override { setHover(false); }

    void paintEvent(QPaintEvent*) override
    {
        const Palette& tile = Theme::palettes()[index];
        // A palette with a fixed appearance is previewed in that one, even while the application
        // shows the other; a palette without one follows the application.
        const bool dark = tile.dark.value_or(Theme::isDark());
        // The ring, the check mark and the name belong to the page and take the current theme's
        // colours; only the block and its samples use the tile's palette.
        const Theme::Colors current = Theme::colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);

        // The block leaves 5 free at the top and at the right, where the check mark sticks out. A
        // tile 121 wide has a block 116 wide.
        const QRectF block(0, checkOverhang, width() - checkOverhang, blockHeight);
        p.save();
        // Moving the origin to the block's centre and back makes the block grow evenly on all
        // sides. Scaling alone would grow it away from the widget's top left corner.
        p.translate(block.center());
        p.scale(scale(), scale());
        p.translate(-block.center());
        p.setPen(Qt::NoPen);
        p.setBrush(tile.background.resolved(dark));
        p.drawRoundedRect(block, 10, 10);
        paintSamples(p, block, tile, dark);
        if (selected) {
            p.setPen(QPen(current.accent, 2));
            p.setBrush(Qt::NoBrush);
            // A pen is centred on its path, so half of the 2 wide ring would fall outside the
            // block. The inset of 1 puts its outer edge on the block's edge, and the radius
            // shrinks by the same 1 to keep the corners parallel. The 1 wide border below does the
            // same with 0.5.
            p.drawRoundedRect(block.adjusted(1, 1, -1, -1), 9, 9);
        } else {
            const QColor label = Theme::isDark() ? Qt::white : Qt::black;
            p.setPen(QPen(faded(label, borderOpacity()), 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(block.adjusted(0.5, 0.5, -0.5, -0.5), 9.5, 9.5);
        }
        if (selected) {
            // In a tile 121 wide the block ends at 116, so the mark spans 107 to 121 across and 0
            // to 14 down, exactly up to the tile's corner.
            const QRectF check(block.right() - 14 + checkOverhang, block.top() - checkOverhang, 14,
                               14);
            // The order matters: the accent-coloured symbol goes down first and the white one is
            // drawn over it.
            Controls::drawSymbol(p, check, QStringLiteral("checkmark.circle.fill"), current.accent);
            Controls::drawSymbol(p, check, QStringLiteral("checkmark.circle.fill.white"),
                                 Qt::white);
        }
        // Ends the scaling before the name is drawn, so the text keeps its size and place while
        // the block grows.
        p.restore();

        const QFont f = Controls::uiFont(11.5, selected ? 600 : 400);
        p.setFont(f);
        p.setPen(selected ? current.text : current.dim);
        // Centred under the block, not under the whole tile, whose extra 5 at the right would push
        // the name off centre. A name wider than the block is cut with an ellipsis.
        const QRectF name(0, block.bottom() + nameGap, block.width(), nameHeight());
        p.drawText(name, Qt::AlignHCenter | Qt::AlignTop,
                   QFontMetrics(f).elidedText(tile.name, Qt::ElideRight, int(name.width())));
        if (hasFocus()) {
            p.setPen(QPen(faded(current.accent, 0.6), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(block.adjusted(-2, -2, 2, 2), 12, 12);
        }
    }

private:
    // Starts the way to the new state from the amount reached so far. If the pointer leaves at
    // 0.4, the tile shrinks from 0.4 to 0 and does not jump to full size first. With animations
    // off, the end state is set and published at once.
    void setHover(bool inside)
    {
        hover = inside;
        const double target = inside ? 1.0 : 0.0;
        hoverAnimation.stop();
        if (!Controls::animationsOn()) {
            hoverAmount = target;
            publish();
            return;
        }
        hoverAnimation.setStartValue(hoverAmount);
        hoverAnimation.setEndValue(target);
        hoverAnimation.start();
    }

    // "Rent: $1.2k → $1,200", "4 GBP in → €4.73", "sum → $1,205" in the tile's colours.
    static void paintSamples(QPainter& p, const QRectF& block, const Palette& tile, bool dark)
    {
        // Holds a pointer to a member of Palette in place of a colour, so one static table serves
        // all the tiles; the colour is looked up in the tile's palette while painting.
        struct Piece {
            const char* text;
            const DynamicColor Palette::*color;
        };

        struct Line {
            std::vector<Piece> input;
            const char* result;
        };

        static const Line lines[] = {
            {{{"Rent: ", &Palette::label}, {"$1.2k", &Palette::text}},                    "$1,200"},
            {{{"4 ", &Palette::text}, {"GBP ", &Palette::dim}, {"in", &Palette::accent}},
             "\u20ac4.73"                                                                         },
            {{{"sum", &Palette::accent}},                                                 "$1,205"},
        };
        const QFont regular = Controls::uiFont(8.5, 400);
        const QFont bold = Controls::uiFont(8.5, 600);
        const QFontMetrics fm(regular);
        // `y` is the top of the current text line. drawText with a point expects the baseline,
        // hence the ascent added at both calls. With text 12 high the lines start 9, 26 and 43
        // below the block's top.
        double y = block.top() + 9;
        for (const Line& line : lines) {
            double x = block.left() + 9;
            p.setFont(regular);
            for (const Piece& piece : line.input) {
                const QString s = QString::fromUtf8(piece.text);
                p.setPen((tile.*piece.color).resolved(dark));
                p.drawText(QPointF(x, y + fm.ascent()), s);
                x += fm.horizontalAdvance(s);
            }
            p.setFont(bold);
            const QString result = QString::fromUtf8(line.result);
            const double w = QFontMetrics(bold).horizontalAdvance(result);
            p.setPen(tile.result.resolved(dark));
            // The result ends 9 before the block's right edge. If the input reaches too far for
            // that, it starts 4 after the input instead, so the two never overlap. Its width is
            // measured in the bold font it is drawn with.
            p.drawText(QPointF(std::max(x + 4, block.right() - 9 - w), y + fm.ascent()), result);
            y += fm.height() + 5;
        }
    }

    size_t index;
    QVariantAnimation hoverAnimation;
};

// The tiles in adaptive columns: as many of at least 116 as fit, 12 apart, sharing the width.
class ThemeGrid : public QWidget {
public:
    explicit ThemeGrid(QWidget* parent)
        : QWidget(parent)
    {
        // A parent layout asks for heightForWidth only if the size policy carries this flag;
        // overriding the functions alone has no such effect for it.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        // One tile per palette, in the palettes' order. The grid is the tiles' parent and deletes
        // them; the vector only refers to them.
        for (size_t i = 0; i < Theme::palettes().size(); ++i) {
            tiles.push_back(new ThemeTile(i, this));
        }
    }

    // n tiles need n * 116 + (n - 1) * 12, which is n * 128 - 12, so one gap is added to the width
    // before dividing. At 500 that gives 512 / 128 = 4 columns, at 499 only 3. The result is at
    // least 1, because the callers divide by it.
    static int columns(int width)
    {
        return std::max(1, (width + gridSpacing) / (tileMinWidth + gridSpacing));
    }

    bool hasHeightForWidth() const override { return true; }

    int heightForWidth(int w) const override
    {
        const int n = columns(w);
        // Rounds up, so a last row that is only partly filled still counts: 14 tiles in 4 columns
        // make (14 + 3) / 4 = 4 rows.
        const int rows = (static_cast<int>(tiles.size()) + n - 1) / n;
        // Each tile already has 5 free at its top, so rows are set 7 apart and the blocks' spacing
        // stays in line with the gap between columns. resizeEvent uses the same step; the two have
        // to change together, or the last row no longer fits the reported height.
        return rows * ThemeTile::tileHeight() + (rows - 1) * (gridSpacing - checkOverhang);
    }

    QSize sizeHint() const override { return {600, heightForWidth(600)}; }

    // One row: the real height follows the width through heightForWidth. The one-column height
    // here would hold the whole page at fourteen rows tall at every width.
    QSize minimumSizeHint() const override { return {tileMinWidth, ThemeTile::tileHeight()}; }

    std::vector<ThemeTile*> tiles;

protected:
    // Places the tiles by hand, as the grid has no layout of its own. The tiles fill the rows from
    // left to right in the palettes' order.
    void resizeEvent(QResizeEvent*) override
    {
        const int w = width();
        const int n = columns(w);
        const double tileWidth = (w - gridSpacing * (n - 1)) / double(n);
        const int h = ThemeTile::tileHeight();
        for (size_t i = 0; i < tiles.size(); ++i) {
            const int col = static_cast<int>(i) % n;
            const int row = static_cast<int>(i) / n;
            // Each position is rounded from the exact width, not added up from rounded ones, so
            // the error never grows along a row. At 601 with 4 columns a tile is 141.25 wide and
            // the columns start at 0, 153, 307 and 460.
            const int x = static_cast<int>(std::lround(col * (tileWidth + gridSpacing)));
            const int y = row * (h + gridSpacing - checkOverhang);
            // The widget is 5 wider than its column, and paintEvent takes the same 5 off again, so
            // the block itself gets the column's width. Between columns the extra strip lies in
            // the gap of 12.
            tiles[i]->setGeometry(x, y, static_cast<int>(std::lround(tileWidth)) + checkOverhang,
                                  h);
        }
    }
};

// The text card's live sample: "π × 1000" beside what a fresh engine shows for it, at the
// editor's font size.
class SamplePreview : public QWidget {
public:
    explicit SamplePreview(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("preview"));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    // Takes over a new size or text and adapts the height. Unchanged values skip that part, so the
    // frequent calls from refreshLook do not set the layout in motion each time.
    void setSample(double size, const QString& resultText)
    {
        const double finite = StoredSettings::fontSize.normalise(size);
        if (finite != fontSize || resultText != result) {
            fontSize = finite;
            result = resultText;
            setProperty("result", result);
            // The preview grows with the font but never falls below 52: text 20 high would need 48
            // and gets 52, text 30 high gets 58.
            setFixedHeight(std::max(52, QFontMetrics(Controls::uiFont(fontSize)).height() + 28));
        }
        // Repaints even when size and text are the same, because the theme's colours may have
        // changed, and paintEvent reads them afresh.
        QWidget::update();
    }

    QString result;
    double fontSize = StoredSettings::fontSize.fallback;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Theme::Colors c = Theme::colors();
        QPainter p(this);
        const QFont f = Controls::uiFont(fontSize);
        const QFontMetrics fm(f);
        // Centres the text line in the height and goes down to its baseline: at height 52, with
        // text 20 high and an ascent of 16, that is 16 + 16 = 32. Input and result share this
        // baseline although their weights differ.
        const double baseline = (height() - fm.height()) / 2.0 + fm.ascent();
        p.setFont(f);
        double x = 14;
        // The trailing blanks belong to the pieces, so adding each piece's advance also produces
        // the gaps between them.
        for (auto [piece, color] : {
                 std::pair{QStringLiteral("\u03c0 "), c.text},
                 std::pair{QStringLiteral("\u00d7 "), c.dim },
                 std::pair{QStringLiteral("1000"),    c.text}
        }) {
            p.setPen(color);
            p.drawText(QPointF(x, baseline), piece);
            x += fm.horizontalAdvance(piece);
        }
        const QFont medium = Controls::uiFont(fontSize, 500);
        p.setFont(medium);
        p.setPen(c.result);
        // The result is drawn in the medium weight and has to be measured in it, or its right
        // margin would not be the same 14 as the left one.
        const double w = QFontMetrics(medium).horizontalAdvance(result);
        p.drawText(QPointF(width() - 14 - w, baseline), result);
    }
};

QWidget* SettingsView::buildThemeGrid()
{
    themeGrid = new ThemeGrid(columnWidget);
    themeGrid->setObjectName(QStringLiteral("themeGrid"));
    for (ThemeTile* tile : themeGrid->tiles) {
        // Cuts the "tile:" prefix. The lambda keeps its own copy of the identifier, as it runs
        // long after this loop has ended.
        const QString id = tile->objectName().mid(5);
        connect(tile, &Controls::Choice::chosen, this, [this, id] { model.setThemeID(id); });
    }
    return themeGrid;
}

// Creates and connects the controls without titles, options or values; refreshLook supplies those
// from the model, so it can run only after the cards and the theme grid are built.
QWidget* SettingsView::buildMaterialCard()
{
    auto* card = new Controls::Card(columnWidget);
    auto* pickerBox = new QWidget(card);
    auto* v = new QVBoxLayout(pickerBox);
    v->setContentsMargins(12, 12, 12, 12);
    materialPicker = new Controls::PillPicker(false, pickerBox);
    materialPicker->setObjectName(QStringLiteral("materialPicker"));
    v->addWidget(materialPicker);
    card->addRow(pickerBox);
    connect(materialPicker, &Controls::PillPicker::picked, this,
            [this](int tag) { model.setMaterial(tag); });

    transparencyRow =
        new Controls::Row(QStringLiteral("circle.lefthalf.filled"), Controls::Tint::teal(), card);
    transparencySlider = new WideSlider(220, transparencyRow);
    transparencySlider->setObjectName(QStringLiteral("transparencySlider"));
    transparencySlider->setRange(0, 1000); // the continuous 0…1 in thousandths
    transparencyBadge = new Controls::ValuePill(transparencyRow);
    transparencyBadge->setObjectName(QStringLiteral("transparencyBadge"));
    transparencyRow->addTrailing(transparencySlider);
    transparencyRow->addTrailing(transparencyBadge);
    card->addRow(transparencyRow);
    // valueChanged fires for values set by code as well as for the user's drag, so refreshLook has
    // to block the slider's signals while it sets it. The division is in floating point: 250
    // becomes 0.25, where whole numbers would give 0.
    connect(transparencySlider, &QSlider::valueChanged, this,
            [this](int v) { model.setTransparency(v / 1000.0); });

    appearanceRow =
        new Controls::Row(QStringLiteral("sun.max.fill"), Controls::Tint::indigo(), card);
    appearancePicker = new Controls::PillPicker(true, appearanceRow);
    appearancePicker->setObjectName(QStringLiteral("appearancePicker"));
    appearancePicker->setMaximumWidth(260);
    appearanceRow->addTrailing(appearancePicker);
    card->addRow(appearanceRow);
    connect(appearancePicker, &Controls::PillPicker::picked, this,
            [this](int tag) { model.setAppearance(tag); });
    return card;
}

QWidget* SettingsView::buildTextCard()
{
    auto* card = new Controls::Card(columnWidget);
    preview = new SamplePreview(card);
    card->addRow(preview);

    fontRow = new Controls::Row(QStringLiteral("textformat.size"), Controls::Tint::orange(), card);
    fontSlider = new WideSlider(200, fontRow);
    fontSlider->setObjectName(QStringLiteral("fontSlider"));
    // The range has to be set before valueChanged is connected below. A new slider stands at 0, so
    // this call moves it to 11 and announces that; with the connection in place, building the page
    // would store 11 as the font size.
    fontSlider->setRange(fontSliderLow, fontSliderHigh);
    fontSlider->setSingleStep(1);
    // Qt's default page step of 10 would cross more than half of the 17 points between the ends.
    fontSlider->setPageStep(1);
    fontBadge = new Controls::ValuePill(fontRow);
    fontBadge->setObjectName(QStringLiteral("fontBadge"));
    fontRow->addTrailing(
        new Controls::Symbol(QStringLiteral("textformat.size.smaller"), 12, fontRow));
    fontRow->addTrailing(fontSlider);
    fontRow->addTrailing(
        new Controls::Symbol(QStringLiteral("textformat.size.larger"), 14, fontRow));
    fontRow->addTrailing(fontBadge);
    card->addRow(fontRow);
    connect(fontSlider, &QSlider::valueChanged, this, [this](int v) { model.setFontSize(v); });

    decimalsRow = new Controls::Row(QStringLiteral("number"), Controls::Tint::pink(), card);
    decimalsStepper = new Controls::Stepper(0, 10, decimalsRow);
    decimalsStepper->setObjectName(QStringLiteral("decimalsStepper"));
    decimalsRow->addTrailing(decimalsStepper);
    card->addRow(decimalsRow);
    connect(decimalsStepper, &Controls::Stepper::stepped, this,
            [this](int v) { model.setDecimals(v); });
    return card;
}

// Brings the theme grid and both cards in line with the model and the interface language. It runs
// after any change, including those that began in one of these controls, so setting the sliders
// must not assign the model again.
void SettingsView::refreshLook()
{
    for (ThemeTile* tile : themeGrid->tiles) {
        // `selected` has to be set before publish(), which derives the scale and the border
        // opacity from it.
        tile->selected = tile->objectName().mid(5) == model.themeID();
        tile->setChosen(tile->selected);
        tile->publish();
    }

    std::vector<Controls::PillOption> materials = {
        {StoredSettings::solid,   L10n::t(QStringLiteral("solid")),   QStringLiteral("square.fill")},
        {StoredSettings::frosted, L10n::t(QStringLiteral("frosted")), QStringLiteral("aqi.medium") },
    };
    // Glass needs a compositor effect that Linux desktops do not offer; the picker shows the
    // two materials every system has.
    materialPicker->setOptions(materials);
    // The selection is given as a stored material value, the same kind that the options above
    // carry and that `picked` hands to the model.
    materialPicker->setSelection(model.material());

    transparencyRow->setTitle(L10n::t(QStringLiteral("transparency")));
    {
        // Without the blocker, showing the value would store it again, rounded to thousandths:
        // 0.3333 puts the slider at 333, which would come back as 0.333.
        const QSignalBlocker block(transparencySlider);
        // A nan would pass through clamp and give lround nothing it can convert, so it is shown as
        // 0; finite values outside 0 to 1 rest at the nearer end.
        const double t = std::isfinite(model.transparency()) ? model.transparency() : 0.0;
        transparencySlider->setValue(static_cast<int>(std::lround(std::clamp(t, 0.0, 1.0) * 1000)));
    }
    // Halves away from zero: 0.125 shows 13%.
    transparencyBadge->setText(
        QString::number(badgeNumber(std::round(model.transparency() * 100))) + u'%');
    // The model stores no transparency for solid, so the whole row is dimmed and disabled while
    // that material is shown.
    setDimmed(transparencyRow, model.material() == StoredSettings::solid);

    // A palette that is fixed to light or dark leaves nothing to choose. Only the picker is dimmed
    // then, so the subtitle that gives the reason stays readable.
    const bool fixedLook = Theme::current().dark.has_value();
    appearanceRow->setTitle(L10n::t(QStringLiteral("appearanceShort")));
    appearanceRow->setSubtitle(fixedLook ? L10n::t(QStringLiteral("fixedTheme")) : QString());
    appearancePicker->setOptions({
        {0, L10n::t(QStringLiteral("system")), QStringLiteral("circle.lefthalf.filled")},
        {1, L10n::t(QStringLiteral("light")),  QStringLiteral("sun.max.fill")          },
        {2, L10n::t(QStringLiteral("dark")),   QStringLiteral("moon.fill")             },
    });
    appearancePicker->setSelection(model.appearance());
    setDimmed(appearancePicker, fixedLook);

    // A new engine for the one sample line, released at once.
    QString result;
    {
        Engine engine;
        // Evaluated again at each refresh because the text depends on settings the model has just
        // passed to NumberStyle, such as the number of decimals. A missing output or display text
        // leaves the result empty.
        const std::vector<LineOutput> out = engine.evaluate(u"pi * 1000");
        if (!out.empty() && out.front().display) {
            const std::u16string& d = *out.front().display;
            // fromUtf16 makes a copy, so the string remains valid after the engine and its output
            // are gone at the end of this block.
            result = QString::fromUtf16(d.data(), static_cast<qsizetype>(d.size()));
        }
    }
    preview->setSample(model.fontSize(), result);

    fontRow->setTitle(L10n::t(QStringLiteral("fontSize")));
    {
        const QSignalBlocker block(fontSlider);
        // Only the user's move assigns the model: showing a size stores nothing.
        const double size =
            std::isfinite(model.fontSize()) ? model.fontSize() : StoredSettings::fontSize.fallback;
        // Only the slider is held to its ends: at a size of 40 it rests at 28 while the preview
        // and the badge still take their value from the model.
        fontSlider->setValue(static_cast<int>(
            std::lround(std::clamp(size, double(fontSliderLow), double(fontSliderHigh)))));
    }
    // The badge cuts the fraction off while the slider rounds, so a size of 13.9 reads 13 beside a
    // slider at 14.
    fontBadge->setText(QString::number(badgeNumber(std::trunc(model.fontSize()))));

    decimalsRow->setTitle(L10n::t(QStringLiteral("decimals")));
    decimalsStepper->setValue(model.decimals());
}

} // namespace tamsu::app
