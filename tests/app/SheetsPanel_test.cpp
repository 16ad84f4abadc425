#include "app/l10n/L10n.h"
#include "app/look/Theme.h"
#include "app/sheets/SheetsPanel.h"
#include "app/support/SheetFixture.h"
#include "engine/Rates.h"

#include <QEnterEvent>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gmock/gmock.h>

namespace tamsu::app::testing {
namespace {

using ::testing::ElementsAre;

class SheetsPanelTest : public SheetFolders {
public:
    std::unique_ptr<SheetStore> store;
    PanelState state;
    QWidget window;
    std::unique_ptr<SheetsPanel> panel;
    std::vector<std::string> calls;

    void start(const std::vector<std::pair<QString, std::string>>& sheets, const QString& current)
    {
        // Every change of the open state lands at once.
        qputenv("TAMSU_TEST_ANIMATIONS", "off");
        Prefs::shared().set("language", "en");
        putSheets(local, sheets, current);
        store = std::make_unique<SheetStore>();
        window.resize(800, 500);
        panel = std::make_unique<SheetsPanel>(*store, state, &window);
        panel->onSelect = [this](const QString& id) { calls.push_back("select " + name(id)); };
        panel->onNew = [this] { calls.push_back("new"); };
        panel->onDelete = [this](const QString& id) { calls.push_back("delete " + name(id)); };
        panel->onClose = [this] { calls.push_back("close"); };
        window.show();
        platform::pinNow(longAgo + 125);
        state.setOpen(true);
    }

    static std::string name(const QString& id)
    {
        return id == idA ? "A" : id == idB ? "B" : id == idC ? "C" : str(id);
    }

    static void hover(SheetRow* row, bool on)
    {
        if (on) {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QCoreApplication::sendEvent(row, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(row, &leave);
        }
    }

    // Eleven sheets "s1" to "s11", the first current.
    void startEleven()
    {
        std::vector<std::pair<QString, std::string>> sheets;
        for (int i = 1; i <= 11; ++i) {
            const QString id =
                QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QChar(u'0'));
            sheets.emplace_back(id, "s" + std::to_string(i));
        }
        start(sheets, sheets[0].first);
    }
};

TEST_F(SheetsPanelTest, ListsEverySheetWithTitleDetailAndHint)
{
    start(
        {
            {idA, "# Budget\nRent: 1200\nFood: 300"},
            {idB, "5 km\n3 kg"                     },
            {idC, "# Notes\nhello"                 }
    },
        idB);
    ASSERT_EQ(panel->rowCount(), 3);

    struct Row {
        const char* title;
        const char* detail;
        const char* hint;
        bool selected;
    };

    const Row rows[] = {
        {"Budget", "1,500 \u00B7 2 minutes, 5 seconds", "Ctrl+1", false}, // the total
        {"5 km",   "3 kg \u00B7 2 minutes, 5 seconds",  "Ctrl+2", true }, // the last result
        {"Notes",  "2 minutes, 5 seconds",              "Ctrl+3", false}, // nothing: no "·"
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        SheetRow* row = panel->row(i);
        EXPECT_EQ(str(row->titleText()), rows[i].title);
        EXPECT_EQ(str(row->detailText()), rows[i].detail);
        EXPECT_EQ(str(row->hintText()), rows[i].hint);
        EXPECT_EQ(row->isSelected(), rows[i].selected);
        EXPECT_FALSE(row->trashShown());
        EXPECT_EQ(row->titleText(),
                  SheetStore::title(store->sheets()[static_cast<size_t>(i)].text));
    }
    EXPECT_EQ(panel->header()->text(), L10n::t(u"sheets"_qs));
    EXPECT_EQ(panel->addButton()->toolTip(), L10n::t(u"newSheet"_qs) + u"  Ctrl+N"_qs);
    EXPECT_EQ(panel->panel()->width(), SheetsPanel::panelWidth);
    EXPECT_EQ(panel->panel()->height(), window.height());
    EXPECT_EQ(panel->progress(), 1);
}

TEST_F(SheetsPanelTest, SummariesTakeTheTotalElseTheLastResult)
{
    struct Row {
        const char* text;
        const char* summary; // nullptr: none
    };

    const Row rows[] = {
        {"2 + 3\n4 * 5",      "25"   },
        {"5 km\n3 kg\n# end", "3 kg" },
        {"hello",             nullptr},
        {"",                  nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const std::optional<QString> summary = SheetsPanel::summary(QString::fromUtf8(row.text));
        EXPECT_EQ(summary.has_value(), row.summary != nullptr);
        if (summary && row.summary) {
            EXPECT_EQ(str(*summary), row.summary);
        }
    }
}

TEST_F(SheetsPanelTest, ASummaryStartsNoRateDownload)
{
    HistoricalRates::shared().forget();
    SheetsPanel::summary(u"10 EUR in USD on 2020-01-02\n5 GBP in EUR at 2019-03-04"_qs);
    EXPECT_TRUE(HistoricalRates::shared().pending().empty());
    EXPECT_TRUE(HistoricalRates::shared().fetches);
}

TEST_F(SheetsPanelTest, HoverShowsTheDeleteButtonWhereASheetMayGo)
{
    startEleven();
    ASSERT_EQ(panel->rowCount(), 11);
    EXPECT_EQ(panel->row(8)->hintText(), u"Ctrl+9");
    EXPECT_EQ(panel->row(9)->hintText(), QString());
    EXPECT_EQ(panel->row(10)->hintText(), QString());

    for (int i : {1, 9}) {
        SCOPED_TRACE(i);
        SheetRow* row = panel->row(i);
        hover(row, true);
        EXPECT_TRUE(row->hovered());
        EXPECT_TRUE(row->trashShown());
        EXPECT_EQ(row->hintText(), QString());
        EXPECT_EQ(row->trashButton()->toolTip(), L10n::t(u"deleteSheet"_qs));
        QColor hoverFill = Theme::colors().text;
        hoverFill.setAlphaF(0.05f);
        EXPECT_EQ(row->background(), hoverFill);
        hover(row, false);
        EXPECT_FALSE(row->trashShown());
        EXPECT_EQ(row->background().alpha(), 0);
    }
    EXPECT_EQ(panel->row(1)->hintText(), u"Ctrl+2");

    // The selected row keeps its accent while hovered.
    SheetRow* selected = panel->row(0);
    hover(selected, true);
    QColor accent = Theme::colors().accent;
    accent.setAlphaF(0.16f);
    EXPECT_EQ(selected->background(), accent);
}

TEST_F(SheetsPanelTest, ASingleSheetCannotBeDeletedFromItsRow)
{
    start(
        {
            {idA, "only"}
    },
        idA);
    SheetRow* row = panel->row(0);
    hover(row, true);
    EXPECT_FALSE(row->trashShown());
    EXPECT_EQ(row->hintText(), u"Ctrl+1");
}

TEST_F(SheetsPanelTest, ClicksReachTheCallbacks)
{
    start(
        {
            {idA, "a"},
            {idB, "b"}
    },
        idA);
    QTest::mouseClick(panel->row(1), Qt::LeftButton);
    hover(panel->row(1), true);
    QTest::mouseClick(panel->row(1)->trashButton(), Qt::LeftButton);
    QTest::mouseClick(panel->addButton(), Qt::LeftButton);
    QTest::mouseClick(panel.get(), Qt::LeftButton, {}, QPoint(SheetsPanel::panelWidth + 1, 300));
    QTest::mouseClick(panel.get(), Qt::LeftButton, {}, QPoint(790, 5));
    QTest::mouseClick(panel->panel(), Qt::LeftButton, {}, QPoint(100, 450)); // inside: stays
    EXPECT_THAT(calls, ElementsAre("select B", "delete B", "new", "close", "close"));
}

TEST_F(SheetsPanelTest, RowsFollowTheStoreAndKeepTheirHover)
{
    start(
        {
            {idA, "a"},
            {idB, "b"}
    },
        idA);
    SheetRow* second = panel->row(1);
    hover(second, true);
    store->add(u"new one"_qs); // after A, so B moves down
    QCoreApplication::processEvents();
    ASSERT_EQ(panel->rowCount(), 3);
    EXPECT_EQ(panel->row(1)->titleText(), u"new one");
    EXPECT_TRUE(panel->row(1)->isSelected());
    EXPECT_EQ(panel->row(2), second);
    EXPECT_TRUE(second->trashShown());
    EXPECT_EQ(second->hintText(), QString());

    store->remove(idB);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->rowCount(), 2);
}

TEST_F(SheetsPanelTest, TheAgeKeepsItselfCurrent)
{
    start(
        {
            {idA, "a"}
    },
        idA);
    EXPECT_TRUE(panel->ageTimer().isActive());
    EXPECT_EQ(panel->ageTimer().interval(), 1000);
    platform::pinNow(longAgo + 3 * 3600 + 60);
    panel->ageTimer().start(1);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return panel->row(0)->detailText() == u"3 hours, 1 minute"; }, 1000));
    state.setOpen(false);
    EXPECT_FALSE(panel->ageTimer().isActive());
}

TEST_F(SheetsPanelTest, ClosedThePanelIsHidden)
{
    start(
        {
            {idA, "a"}
    },
        idA);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->geometry(), window.rect());
    state.setOpen(false);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(panel->progress(), 0);
    EXPECT_LE(panel->panel()->geometry().right(), 0);
    window.resize(600, 400);
    state.setOpen(true);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->geometry(), window.rect());
    EXPECT_EQ(panel->panel()->geometry(), QRect(0, 0, SheetsPanel::panelWidth, 400));
}

} // namespace
} // namespace tamsu::app::testing
