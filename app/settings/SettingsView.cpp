// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/settings/SettingsView.h"

#include "app/l10n/L10n.h"
#include "app/look/Theme.h"
#include "app/platform/RegionNames.h"
#include "app/platform/RelativeTime.h"
#include "app/settings/SettingsModel.h"
#include "app/sheets/SheetStore.h"
#include "engine/Finance.h"
#include "engine/Rates.h"
#include "platform/Clock.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// The application's resources live in a static library: register them before the first use.
static void initAppResources()
{
    // Q_INIT_RESOURCE declares a function at global scope and cannot be used inside a namespace,
    // so this helper stands outside tamsu::app.
    Q_INIT_RESOURCE(app);
}

namespace tamsu::app {

namespace {

QString fromU16(const std::u16string& s)
{
    // The length is passed along, so the conversion doesn't depend on a terminating zero.
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

// The rates dot: orange before any rates, green once there are some.
class RatesDot : public QWidget {
public:
    explicit RatesDot(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(7, 7);
    }

    // Read at paint time only. Whoever changes it must also call update(), as refreshFrame does,
    // or the old colour stays on screen.
    bool ready = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ready ? Controls::Tint::green() : Controls::Tint::orange());
        p.drawEllipse(rect());
    }
};

// The application's icon, stretched into its frame.
class AppIcon : public QWidget {
public:
    explicit AppIcon(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(52, 52);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The icon is asked for at each paint, so a window icon set later is picked up at the next
        // one. Only when there is none does the SVG from the resources take its place.
        const QIcon icon = QApplication::windowIcon();
        if (!icon.isNull()) {
            icon.paint(&p, rect());
            return;
        }
        // Must come before the renderer is created, since the ":/" path can be opened only once
        // the resources are registered.
        initAppResources();
        QSvgRenderer svg(QStringLiteral(":/tamsu/tamsu.svg"));
        svg.render(&p, rect());
    }
};

} // namespace

// Builds the page once, then fills it through refresh(). The order matters: columnWidget comes
// before the builders that use it as parent, and all the cards come before the event filters and
// the first refresh.
SettingsView::SettingsView(SettingsModel& model, QWidget* parent)
    : QScrollArea(parent)
    , model(model)
{
    // Kept as a callable so that refreshWindow can ask for the root each time. It has to be set
    // before the refresh() at the end of the constructor, which already calls it.
    iCloudRoot = [] { return QString::fromStdString(SheetStore::iCloudRoot().string()); };
    setFrameShape(QFrame::NoFrame);
    // The page takes the viewport's width. With the horizontal bar off, anything too wide would be
    // cut without a way to reach it, which is why long texts in the page wrap.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page draws no background: the window's material shows through.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);

    auto* page = new QWidget;
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(24, 2, 24, 22);
    columnWidget = new QWidget(page);
    columnWidget->setObjectName(QStringLiteral("column"));
    // In a viewport 1000 wide, the margins of 24 leave 952; the column takes 640 and each spacer
    // gets 156. Below 688 the column has less than its 640 and shrinks with the window.
    columnWidget->setMaximumWidth(640);
    columnWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The column grows to its 640 first; only then do the two side spacers share the rest,
    // which centres it. (An alignment would hold the column at its preferred width.)
    auto* centred = new QHBoxLayout;
    centred->setSpacing(0);
    centred->addItem(new QSpacerItem(0, 0, QSizePolicy::Preferred, QSizePolicy::Minimum));
    centred->addWidget(columnWidget);
    centred->addItem(new QSpacerItem(0, 0, QSizePolicy::Preferred, QSizePolicy::Minimum));
    outer->addLayout(centred);
    // Takes up spare height, so that in a tall window the sections stay together at the top.
    outer->addStretch(1);

    auto* col = new QVBoxLayout(columnWidget);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(22);
    col->addWidget(buildHeader());
    col->addWidget(section("theme", buildThemeGrid()));
    col->addWidget(section("material", buildMaterialCard()));
    col->addWidget(section("text", buildTextCard()));
    col->addWidget(section("windowSection", buildWindowCard()));
    col->addWidget(section("accounting", buildAccountingCard()));
    col->addWidget(buildFooter());
    setWidget(page);
    // Set after setWidget, which makes the page fill its background with the style's window
    // colour.
    page->setAutoFillBackground(false);
    // Runs after all sections are built, because it reaches only the controls that exist now. A
    // picker or slider added to the page later would need the filter installed by hand.
    for (QWidget* control : page->findChildren<QWidget*>()) {
        if (qobject_cast<QComboBox*>(control) || qobject_cast<QAbstractSlider*>(control)) {
            control->installEventFilter(this);
        }
    }

    // The connection covers later changes; the direct call gives the freshly built, still textless
    // widgets their first content.
    connect(&model, &SettingsModel::changed, this, &SettingsView::refresh);
    refresh();
}

// The wheel scrolls the page, even while the pointer passes over a picker or a slider: left to
// them, it would change the region, the language or the font size on the way down the page.
// A control the user has focused keeps its wheel.
bool SettingsView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel) {
        // Only the page's controls: the scroll area watches its own viewport and scroll bars
        // through here as well.
        auto* control = qobject_cast<QWidget*>(watched);
        const bool picker =
            qobject_cast<QComboBox*>(watched) || qobject_cast<QAbstractSlider*>(watched);
        // The page must contain the control. The area's own scroll bars are sliders too, and
        // without this test a wheel event sent on to the vertical bar could come back here and be
        // sent again without end.
        if (picker && widget() && widget()->isAncestorOf(control) && !control->hasFocus()) {
            // The bar is hidden by policy but still holds the scroll position, so it can take the
            // event. Returning true then keeps the event from the control itself.
            QCoreApplication::sendEvent(verticalScrollBar(), event);
            return true;
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

// Wraps a card in a box with a title above it. The title starts empty and is remembered with its
// key, so that refreshFrame can translate it again when the language changes. The key also forms
// the object names: "theme" gives "sectionBox:theme" and "section:theme".
QWidget* SettingsView::section(const char* key, QWidget* content)
{
    auto* box = new QWidget(columnWidget);
    box->setObjectName(QStringLiteral("sectionBox:") + QLatin1String(key));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    auto* title = new Controls::Text(QString(), 12, 600, Controls::Text::dim, box);
    title->setContentsMargins(4, 0, 0, 0);
    title->setObjectName(QStringLiteral("section:") + QLatin1String(key));
    sectionTitles.emplace_back(key, title);
    v->addWidget(title);
    v->addWidget(content);
    return box;
}

QWidget* SettingsView::buildHeader()
{
    auto* header = new QWidget(columnWidget);
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(0, 4, 0, 0);
    h->setSpacing(14);
    h->addWidget(new AppIcon(header), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    headerTitle = new Controls::Text(QString(), 24, 700, Controls::Text::text, header);
    headerSubtitle = new Controls::Text(QString(), 13, 400, Controls::Text::dim, header);
    texts->addWidget(headerTitle);
    texts->addWidget(headerSubtitle);
    h->addLayout(texts);
    h->addStretch(1);
    return header;
}

QWidget* SettingsView::buildFooter()
{
    auto* footer = new QWidget(columnWidget);
    auto* h = new QHBoxLayout(footer);
    h->setContentsMargins(4, 0, 4, 0);
    h->setSpacing(8);
    // RatesDot is known only in this source, and refreshFrame casts footerDot back to it without a
    // check. The member must therefore always hold a RatesDot.
    footerDot = new RatesDot(footer);
    footerDot->setObjectName(QStringLiteral("footerDot"));
    footerStatus = new Controls::Text(QString(), 11.5, 400, Controls::Text::dim, footer);
    footerStatus->setObjectName(QStringLiteral("footerStatus"));
    // Longer languages wrap here rather than widen the whole page past the window.
    footerStatus->setWordWrap(true);
    footerVersion = new Controls::Text(QString(), 11.5, 400, Controls::Text::dim, footer);
    footerVersion->setObjectName(QStringLiteral("footerVersion"));
    h->addWidget(footerDot, 0, Qt::AlignVCenter);
    // The stretch gives the status all the spare width, which pushes the version to the right
    // edge.
    h->addWidget(footerStatus, 1);
    h->addWidget(footerVersion);
    return footer;
}

// The single way to bring the page up to date, used by the constructor and by the model's changed
// signal. It sets every part again rather than tracking what changed, so each part must cope with
// being called repeatedly.
void SettingsView::refresh()
{
    refreshFrame();
    refreshLook();
    refreshWindow();
    refreshAccounting();
    Controls::tintStandardControl(this);
    if (QWidget* page = widget()) {
        page->update();
    }
}

void SettingsView::refreshFrame()
{
    for (auto& [key, title] : sectionTitles) {
        title->setText(L10n::t(QLatin1String(key)));
    }
    headerTitle->setText(L10n::t(QStringLiteral("settings")));
    headerSubtitle->setText(L10n::t(QStringLiteral("settingsSubtitle")));
    // Read once, so that the dot, its property and the status text all describe the same moment.
    const std::optional<double> updated = Rates::shared().updated();
    static_cast<RatesDot*>(footerDot)->ready = updated.has_value();
    // RatesDot declares no Qt property, so its plain member can't be read by name. This dynamic
    // property offers the same state through QObject.
    footerDot->setProperty("ready", updated.has_value());
    footerDot->update();
    footerStatus->setText(L10n::t(QStringLiteral("ratesAuto")) + QStringLiteral(" \u00b7 ") +
                          ratesStatus(updated, platform::now(), L10n::lang()));
    footerVersion->setText(QStringLiteral("Tamsu ") + QCoreApplication::applicationVersion());
}

// Takes the time and the language as arguments instead of asking for them, so the result follows
// from what is passed in. Both times must share one unit and origin: updated at 1000 and now at
// 1060 hands 60 to the formatter. A missing time gives the "never" text.
QString SettingsView::ratesStatus(std::optional<double> updated, double now, const QString& lang)
{
    if (!updated) {
        return L10n::t(QStringLiteral("ratesNever"), lang);
    }
    return L10n::t(QStringLiteral("ratesUpdated"), lang) + u' ' +
           RelativeTime::format(now - *updated, lang);
}

QString SettingsView::regionName(const QString& code, const QString& lang)
{
    return RegionNames::name(code, lang);
}

// Returns region codes ordered by their names in the given language, so the order can differ from
// one language to another.
QStringList SettingsView::regions(const QString& current, const QString& lang)
{
    QStringList codes;
    for (const std::u16string& code : Finance::knownRegions()) {
        codes.append(fromU16(code));
    }
    // A current region outside the known list is added, so that the result contains it in every
    // case.
    if (!codes.contains(current)) {
        codes.append(current);
    }
    std::vector<std::pair<std::vector<char32_t>, QString>> named;
    named.reserve(static_cast<size_t>(codes.size()));
    for (const QString& code : codes) {
        // Names are composed first, so that an accented letter compares the same whether it was
        // stored as one code point or two. Comparing whole code points also differs from comparing
        // UTF-16 units: U+1F600 sorts after U+FF21 here, but its first unit, D83D, would put it
        // before.
        const QList<uint> points =
            regionName(code, lang).normalized(QString::NormalizationForm_C).toUcs4();
        named.emplace_back(std::vector<char32_t>(points.begin(), points.end()), code);
    }
    // This is plain code point order, not a dictionary's: "É" (U+00C9) comes after "Z" (U+005A).
    // Only names are compared, and the stable sort keeps codes with equal names in the order they
    // were collected.
    std::stable_sort(named.begin(), named.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList sorted;
    for (const auto& [name, code] : named) {
        sorted.append(code);
    }
    return sorted;
}

} // namespace tamsu::app
