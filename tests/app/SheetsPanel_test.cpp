// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/l10n/L10n.h"
#include "app/look/Theme.h"
#include "app/platform/QtTranslations.h"
#include "app/platform/RelativeTime.h"
#include "app/sheets/SheetsPanel.h"
#include "app/support/SheetFixture.h"
#include "engine/Engine.h"
#include "engine/Rates.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QTemporaryDir>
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

    // Opens the panel over these sheets; unless `settle` is false, waits until every row and
    // summary has followed.
    void start(const std::vector<std::pair<QString, std::string>>& sheets, const QString& current,
               bool settle = true)
    {
        // Every change of the open state lands at once.
        qputenv("TAMSU_TEST_ANIMATIONS", "off");
        Prefs::shared().set("language", "en");
        putSheets(local, sheets, current);
        store = std::make_unique<SheetStore>();
        window.resize(800, 500);
        panel = std::make_unique<SheetsPanel>(*store, state, &window);
        // The owner gives the panel its place, as the main window does.
        panel->setGeometry(window.rect());
        panel->onSelect = [this](const QString& id) { calls.push_back("select " + name(id)); };
        panel->onNew = [this] { calls.push_back("new"); };
        panel->onDelete = [this](const QString& id) { calls.push_back("delete " + name(id)); };
        panel->onClose = [this] { calls.push_back("close"); };
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        platform::pinNow(longAgo + 125);
        state.setOpen(true);
        if (settle) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return panel->settled(); }, 20000));
        }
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

// The keys the hints and the add button's tip name are written in the interface language, as
// the menus write them, also after the language changed while the panel was built.
TEST_F(SheetsPanelTest, KeyHintsSpeakTheInterfaceLanguage)
{
    start(
        {
            {idA, "1"},
            {idB, "2"}
    },
        idA);

    struct Row {
        const char* language;
        const char* first;
        const char* tip;
    };

    const Row rows[] = {
        {"de", "Strg+1", "  Strg+N"},
        {"en", "Ctrl+1", "  Ctrl+N"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.language);
        Prefs::shared().set("language", row.language);
        ASSERT_TRUE(QtTranslations::use(QString::fromLatin1(row.language)));
        state.setOpen(false);
        state.setOpen(true);
        EXPECT_EQ(str(panel->row(0)->hintText()), row.first);
        EXPECT_EQ(panel->addButton()->toolTip(),
                  L10n::t(u"newSheet"_qs) + QString::fromUtf8(row.tip));
    }
    QtTranslations::use(u"en"_qs);
}

// A German row of a sheet with a long total: the total is shown whole, the relative time (longer
// in German) is shortened and cut instead.
TEST_F(SheetsPanelTest, TheTotalShowsWholeAndTheAgeGivesWay)
{
    start(
        {
            {idA, "Rent: 1230.45 USD\nCar: 9876543210.10 USD"},
            {idB, "2"                                        }
    },
        idA);
    Prefs::shared().set("language", "de");
    for (double age : {125.0, 11 * 30 * 86400.0, 5 * 365 * 86400.0}) {
        SCOPED_TRACE(age);
        platform::pinNow(longAgo + age);
        panel->refresh();
        QApplication::processEvents();
        SheetRow* row = panel->row(0);
        for (bool over : {false, true}) {
            hover(row, over);
            QApplication::processEvents();
            ASSERT_GE(row->summaryText().size(), 17) << str(row->summaryText());
            EXPECT_TRUE(row->shownDetail().startsWith(row->summaryText() + u" \u00B7 "_qs))
                << str(row->shownDetail());
        }
        hover(row, false);
    }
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
    panel->setGeometry(0, 30, 600, 370);
    state.setOpen(true);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->geometry(), QRect(0, 30, 600, 370)) << "it stays where its owner put it";
    EXPECT_EQ(panel->panel()->geometry(), QRect(0, 0, SheetsPanel::panelWidth, 370));
}

// Where a part of a row lies in the panel's coordinates.
QRect inPanel(const QWidget* part, const QWidget* body)
{
    return QRect(part->mapTo(body, QPoint(0, 0)), part->size());
}

TEST_F(SheetsPanelTest, LongTitlesEndInAnEllipsisAndEveryRowFitsThePanel)
{
    constexpr double minute = 60, hour = 3600, day = 86400;
    const std::string longest(40, 'W'); // a title is at most 40 characters
    start(
        {
            {idA, "# " + std::string(31, 'M') + ":\n1200 USD\n3400000000 USD"},
            {idB,   longest + "\n2 km"                     },
            {idC,   "short"}
    },
        idB);
    QWidget* body = panel->panel();
    const QRect viewport = inPanel(body->findChild<QScrollArea*>()->viewport(), body);
    const double ages[] = {125,
                           59 * minute + 59,
                           23 * hour + 59 * minute,
                           6 * day + 23 * hour,
                           27 * day + 23 * hour,
                           11 * 30 * day + 29 * day,
                           5 * 365 * day + 11 * 30 * day};
    for (const char* language : {"en", "fr", "es", "ro", "de", "it"}) {
        Prefs::shared().set("language", language);
        for (double age : ages) {
            platform::pinNow(longAgo + age);
            panel->refresh();
            const QString ageText = RelativeTime::elapsed(age, QString::fromLatin1(language));
            const QString shortAge =
                RelativeTime::elapsed(age, QString::fromLatin1(language), true);
            for (int i = 0; i < panel->rowCount(); ++i) {
                SheetRow* row = panel->row(i);
                for (bool over : {false, true}) {
                    SCOPED_TRACE(std::string(language) + " " + std::to_string(age) + " row " +
                                 std::to_string(i) + (over ? " hovered" : ""));
                    hover(row, over);
                    QApplication::processEvents();
                    const QRect rowRect = inPanel(row, body);
                    EXPECT_GE(rowRect.left(), 8);
                    EXPECT_LE(rowRect.right(), SheetsPanel::panelWidth - 8 - 1);
                    EXPECT_TRUE(viewport.contains(rowRect)) << "the list never scrolls sideways";
                    // The summary shows whole; the age gives way to it, down to a cut.
                    const QString detail = row->shownDetail();
                    EXPECT_TRUE(detail.startsWith(row->summaryText())) << str(detail);
                    EXPECT_TRUE(detail.endsWith(ageText) || detail.endsWith(shortAge) ||
                                detail.endsWith(u'\u2026'))
                        << str(detail) << " lost the age " << str(ageText);
                    QWidget* trailing = over ? static_cast<QWidget*>(row->trashButton())
                                             : static_cast<QWidget*>(row->hintLabel());
                    ASSERT_TRUE(trailing->isVisibleTo(row));
                    const QRect item = inPanel(trailing, body);
                    EXPECT_LE(item.right(), rowRect.right() - 10) << "inside the row's inset";
                    EXPECT_GE(item.left(), inPanel(row, body).left());
                    if (over) {
                        // Reachable where it is drawn: a click there lands on the button.
                        EXPECT_EQ(window.childAt(trailing->mapTo(&window, QPoint(11, 11))),
                                  trailing);
                    }
                }
                hover(row, false);
            }
        }
    }
    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(panel->row(i)->shownTitle().endsWith(u'\u2026'));
        EXPECT_LT(panel->row(i)->shownTitle().size(), panel->row(i)->titleText().size());
    }
    EXPECT_EQ(panel->row(0)->titleText(), QString(31, u'M'));
    EXPECT_EQ(panel->row(2)->shownTitle(), u"short");

    // The row with a 31-character title can be deleted with its button.
    hover(panel->row(0), true);
    QApplication::processEvents();
    QToolButton* trash = panel->row(0)->trashButton();
    QTest::mouseClick(window.childAt(trash->mapTo(&window, QPoint(11, 11))), Qt::LeftButton, {},
                      QPoint(11, 11));
    EXPECT_THAT(calls, ElementsAre("delete A"));
}

// The panel with long titles in light and dark, English and French. Each look keeps every row
// inside the panel; with TAMSU_SHOTS set to a folder, the pictures are saved there to be looked at.
TEST_F(SheetsPanelTest, LongTitlesInEveryLook)
{
    start(
        {
            {idA, "# Quarterly budget for the whole family:\nRent: 1200 EUR\nFood: 340 EUR"},
            {idB, "Une feuille au titre vraiment très long\n5 km in miles"                },
            {idC, "short\n2 + 2"                                                           },
            {idD, "<b>Bold</b> <img src=\"/dev/zero\">"                                    }
    },
        idB);
    platform::pinNow(longAgo + 59 * 60 + 59);
    const QString folder = qEnvironmentVariable("TAMSU_SHOTS");
    for (const char* appearance : {"1", "2"}) {
        for (const char* language : {"en", "fr"}) {
            SCOPED_TRACE(std::string(language) + " appearance " + appearance);
            Prefs::shared().set("appearance", appearance);
            Prefs::shared().set("language", language);
            Theme::apply();
            hover(panel->row(1), false);
            hover(panel->row(2), true);
            QApplication::processEvents();
            for (int i = 0; i < panel->rowCount(); ++i) {
                EXPECT_LE(inPanel(panel->row(i), panel->panel()).right(),
                          SheetsPanel::panelWidth - 8 - 1);
            }
            const QImage shot = panel->panel()->grab().toImage();
            EXPECT_EQ(shot.width(), SheetsPanel::panelWidth);
            if (!folder.isEmpty()) {
                shot.save(folder + u"/panel-%1-%2.png"_qs.arg(QString::fromLatin1(language),
                                                              appearance[0] == '2' ? u"dark"_qs
                                                                                   : u"light"_qs));
            }
        }
    }
    Prefs::shared().remove("appearance");
    Theme::apply();
}

// Counts the pixels of one colour in a picture of a widget.
int pixelsOf(QWidget* widget, const QColor& color)
{
    const QImage shot = widget->grab().toImage();
    int count = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            count += shot.pixelColor(x, y) == color;
    return count;
}

// Sheet text is shown as written: markup in a title neither formats the row nor loads what it
// names (an image tag naming /dev/zero would read without end).
TEST_F(SheetsPanelTest, TitlesAndSummariesAreShownAsWritten)
{
    // A picture named by a short relative path, so that the whole tag fits the row.
    QTemporaryDir pictures;
    const QString before = QDir::currentPath();
    QDir::setCurrent(pictures.path());
    QImage picture(24, 24, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(u"r.png"_qs));
    const char* const titles[] = {"<b>Bold</b>", "<a href=\"file:///etc/passwd\">x</a>",
                                  "<img src=r.png>"};
    start(
        {
            {idA, std::string(titles[0]) + "\n2 + 3"},
            {idB, titles[1]                         },
            {idC, titles[2]                         }
    },
        idA);
    ASSERT_EQ(panel->rowCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(str(panel->row(i)->titleText()), titles[i]);
    // Those short enough are drawn whole, as written.
    EXPECT_EQ(str(panel->row(0)->shownTitle()), titles[0]);
    EXPECT_EQ(str(panel->row(2)->shownTitle()), titles[2]);
    EXPECT_EQ(pixelsOf(panel->panel(), Qt::red), 0) << "the picture a title names is not drawn";
    QDir::setCurrent(before);

    // Only once every label is known to show plain text is a picture of /dev/zero taken.
    store->add(u"<img src=\"/dev/zero\">\n<img src=\"/dev/zero\">"_qs);
    panel->refresh();
    ASSERT_EQ(panel->rowCount(), 4);
    EXPECT_EQ(panel->row(1)->titleText(), u"<img src=\"/dev/zero\">");
    for (QLabel* label : panel->findChildren<QLabel*>()) {
        SCOPED_TRACE(str(label->text()));
        ASSERT_EQ(label->textFormat(), Qt::PlainText);
    }
    EXPECT_GT(panel->panel()->grab().width(), 0);
}

// A sheet of many lines: long enough for slices, with variables, a header and totals that reach
// across slice boundaries.
QString longSheet(int lines)
{
    QString text = u"# Budget\nrate = 3\n"_qs;
    for (int i = 0; i < lines; ++i) {
        text += i % 97 == 0 ? u"\n# part\n"_qs : QString();
        text += u"item %1: %1 * rate + 0.5 kg\n"_qs.arg(i);
    }
    return text + u"sum"_qs;
}

std::optional<QString> evaluatedWhole(const QString& text)
{
    Engine engine;
    const auto outputs = engine.evaluate(text.toStdU16String());
    if (engine.totalDisplay)
        return QString::fromStdU16String(*engine.totalDisplay);
    for (auto it = outputs.rbegin(); it != outputs.rend(); ++it)
        if (it->display)
            return QString::fromStdU16String(*it->display);
    return std::nullopt;
}

TEST_F(SheetsPanelTest, ALongSheetsSummaryComesInSlicesAndIsKept)
{
    const QString text = longSheet(2000);
    ASSERT_GE(text.size(), SheetsPanel::slicedFrom);
    const std::optional<QString> expected = evaluatedWhole(text);
    ASSERT_TRUE(expected);
    EXPECT_EQ(SheetsPanel::summary(text), expected);

    start(
        {
            {idA, "2 + 3"     },
            {idB, str(text)   },
            {idC, "4 kg\n5 kg"}
    },
        idA, false);
    // Opening shows every row at once; the summaries follow, the short sheets' first.
    EXPECT_EQ(panel->slicesRun(), 0);
    EXPECT_TRUE(panel->summaryPending(idB));
    EXPECT_EQ(panel->row(1)->summaryText(), QString());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !panel->summaryPending(idA) && !panel->summaryPending(idC); }, 20000));
    EXPECT_EQ(panel->row(0)->summaryText(), u"5");
    EXPECT_EQ(panel->row(2)->summaryText(), u"9 kg");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->summaryPending(idB); }, 20000));
    EXPECT_GE(panel->slicesRun(), 2000 / SheetsPanel::sliceLines);
    EXPECT_EQ(panel->row(1)->summaryText(), *expected);

    // Shown again with the text unchanged: the kept summary, no slice.
    const int slices = panel->slicesRun();
    state.setOpen(false);
    state.setOpen(true);
    store->add(u"another"_qs);
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel->summaryPending(idB));
    EXPECT_EQ(panel->slicesRun(), slices);
    EXPECT_EQ(panel->row(2)->summaryText(), *expected);

    // A changed text is summarised again; closed, the panel does no work.
    store->select(idB);
    store->updateCurrent(text + u"\n1 kg"_qs);
    QCoreApplication::processEvents();
    EXPECT_TRUE(panel->summaryPending(idB));
    state.setOpen(false);
    QTest::qWait(20);
    EXPECT_EQ(panel->slicesRun(), slices);
    state.setOpen(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->summaryPending(idB); }, 20000));
    EXPECT_EQ(panel->row(2)->summaryText(), evaluatedWhole(text + u"\n1 kg"_qs));
}

// The panel opens with its rows' titles and ages, and is painted so, before any summary is
// computed; the summaries follow from the event loop. Opened again over the same texts, each
// row shows the summary it had until the new one comes.
TEST_F(SheetsPanelTest, RowsShowBeforeTheirSummariesAndTheSummariesFollow)
{
    start(
        {
            {idA, "# Rent\n1200 * 1.25"},
            {idB, "3 kg"               },
            {idC, "# Notes"            }
    },
        idA, false);

    struct FirstPaint : QObject {
        SheetsPanel* panel = nullptr;
        std::vector<std::string> details; // the rows' details when the panel was first painted

        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint && details.empty())
                for (int i = 0; i < panel->rowCount(); ++i)
                    details.push_back(str(panel->row(i)->detailText()));
            return false;
        }
    } firstPaint;

    firstPaint.panel = panel.get();
    panel->panel()->installEventFilter(&firstPaint);

    const std::string age = "2 minutes, 5 seconds";
    ASSERT_EQ(panel->rowCount(), 3);
    EXPECT_EQ(panel->row(0)->titleText(), u"Rent");
    EXPECT_EQ(panel->row(1)->titleText(), u"3 kg");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(str(panel->row(i)->detailText()), age);
        EXPECT_TRUE(panel->summaryPending(panel->row(i)->id()));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->settled(); }, 20000));
    EXPECT_THAT(firstPaint.details, ElementsAre(age, age, age));
    EXPECT_EQ(str(panel->row(0)->detailText()), "1,500 \u00B7 " + age);
    EXPECT_EQ(str(panel->row(1)->detailText()), "3 kg \u00B7 " + age);
    EXPECT_EQ(str(panel->row(2)->detailText()), age);

    state.setOpen(false);
    state.setOpen(true);
    EXPECT_TRUE(panel->summaryPending(idA));
    EXPECT_EQ(panel->row(0)->summaryText(), u"1,500");
    EXPECT_EQ(panel->row(1)->summaryText(), u"3 kg");
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->settled(); }, 20000));
    EXPECT_EQ(panel->row(0)->summaryText(), u"1,500");
}

// Thousands of sheets: the panel opens with its first rows and their summaries, and the rest
// follow from the event loop, every row in the store's order with its own summary, also when
// the list changes while they are being placed.
TEST_F(SheetsPanelTest, ManySheetsOpenAtOnceAndAllFollow)
{
    constexpr int count = 2000;
    std::vector<std::pair<QString, std::string>> sheets;
    for (int i = 1; i <= count; ++i) {
        const QString id = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QChar(u'0'));
        sheets.emplace_back(id,
                            "# s" + std::to_string(i) + "\n" + std::to_string(i % 400) + " * 2");
    }
    start(sheets, sheets[0].first, false);
    ASSERT_GE(panel->rowCount(), SheetsPanel::firstRows);
    ASSERT_LT(panel->rowCount(), count);
    EXPECT_FALSE(panel->settled());
    SheetRow* const last = panel->row(SheetsPanel::firstRows - 1);
    EXPECT_EQ(last->titleText(), u"s"_qs + QString::number(SheetsPanel::firstRows));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->summaryPending(last->id()); }, 300000));
    EXPECT_EQ(panel->row(0)->summaryText(), u"2");
    EXPECT_EQ(last->summaryText(), QString::number(SheetsPanel::firstRows * 2));

    // A change while the rows are being placed starts them again, from the new list.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return panel->rowCount() > SheetsPanel::firstRows; }, 300000));
    store->add(u"# new\n7 * 6"_qs); // after the first, and current
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->settled(); }, 600000));
    ASSERT_EQ(panel->rowCount(), count + 1);
    QCoreApplication::processEvents(); // the layout places the rows
    int previousY = -1;
    for (int i = 0; i <= count; ++i) {
        SCOPED_TRACE(i);
        const int n = i == 0 ? 1 : i == 1 ? 0 : i; // the new sheet is second
        SheetRow* row = panel->row(i);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->titleText(), n == 0 ? u"new"_qs : u"s"_qs + QString::number(n));
        EXPECT_EQ(row->summaryText(), n == 0 ? u"42"_qs : QString::number(n % 400 * 2));
        EXPECT_EQ(row->isSelected(), n == 0);
        EXPECT_GT(row->y(), previousY);
        previousY = row->y();
        if (HasFailure())
            break;
    }
}

// The keys of the open panel: the keyed row starts at the current sheet, Up and Down move it
// (no further than the ends), Return opens its sheet; other keys do nothing.
TEST_F(SheetsPanelTest, UpDownAndReturnOpenASheet)
{
    start(
        {
            {idA, "a"},
            {idB, "b"},
            {idC, "c"}
    },
        idB);
    EXPECT_EQ(panel->keyedSheet(), idB);
    EXPECT_TRUE(panel->row(1)->isKeyed());
    const auto press = [&](Qt::Key key) {
        return panel->handleKey(QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
    };
    EXPECT_FALSE(press(Qt::Key_A));
    EXPECT_TRUE(press(Qt::Key_Up));
    EXPECT_TRUE(press(Qt::Key_Up));
    EXPECT_EQ(panel->keyedSheet(), idA);
    EXPECT_TRUE(panel->row(0)->isKeyed());
    EXPECT_FALSE(panel->row(1)->isKeyed());
    // The keyed row looks as one under the pointer; the selected one keeps its accent.
    EXPECT_EQ(panel->row(2)->background().alpha(), 0);
    hover(panel->row(2), true);
    EXPECT_EQ(panel->row(0)->background(), panel->row(2)->background());
    hover(panel->row(2), false);
    EXPECT_TRUE(press(Qt::Key_Down));
    EXPECT_TRUE(press(Qt::Key_Down));
    EXPECT_TRUE(press(Qt::Key_Down));
    EXPECT_EQ(panel->keyedSheet(), idC);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(press(Qt::Key_Return));
    EXPECT_TRUE(press(Qt::Key_Enter));
    EXPECT_THAT(calls, ElementsAre("select C", "select C"));

    // Opened again, the keyed row is the current sheet's once more.
    state.setOpen(false);
    store->select(idA);
    state.setOpen(true);
    EXPECT_EQ(panel->keyedSheet(), idA);
}

} // namespace
} // namespace tamsu::app::testing
