// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/l10n/L10n.h"
#include "app/look/Theme.h"
#include "app/platform/Appearance.h"
#include "app/platform/Dialogs.h"
#include "app/settings/SettingsModel.h"
#include "app/settings/SettingsView.h"
#include "engine/Engine.h"
#include "engine/Rates.h"
#include "platform/Clock.h"
#include "support/SettingsFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>

namespace tamsu::app {
namespace {

// Runs the settings page on a model from the shared fixture and checks traffic in both directions:
// simulated mouse, key and wheel input has to reach the model, the stored preferences and the hook
// counters, and a change made on the model has to show in the widgets. SetUp pins process-wide
// state such as clock, region, number style and language before a page is built, because the
// expected texts are literal. Most tests then call open(), which builds model and page and lets
// the layout settle before anything is measured. A preference written directly is followed by a
// refresh or a sync where an open page has to show it.
class SettingsViewTest : public testing::SettingsTest {
protected:
    // The base fixture goes first, so the values pinned here are the ones in force when a test
    // builds its page.
    void SetUp() override
    {
        testing::SettingsTest::SetUp();
        L10n::setPreferredLanguageForTesting(QStringLiteral("en"));
        Appearance::setSystemDarkForTesting(false);
        // Counted in seconds: the footer test subtracts 5 * 60 from this same number and expects
        // an age of five minutes.
        platform::pinNow(1'800'000'000);
        // A download time left by an earlier test would make the footer show an age where "not
        // downloaded yet" is expected.
        Rates::shared().forget();
        // Germany gives the 19% standard rate and the "19" placeholder that the accounting test
        // compares with.
        Finance::setRegion(u"DE");
        Finance::setTaxOverride(std::nullopt);
        NumberStyle::use(u"1,234.56");
        NumberStyle::setMaxDecimals(4);
    }

    // Undoes SetUp in reverse: the view goes before the model it was built on, both go before the
    // pinned values are lifted, and the base fixture comes last. The pinned values are
    // process-wide, so a test running later in the same process would otherwise inherit them.
    void TearDown() override
    {
        view.reset();
        model.reset();
        platform::pinNow(std::nullopt);
        Rates::shared().forget();
        L10n::setPreferredLanguageForTesting(std::nullopt);
        Appearance::setSystemDarkForTesting(std::nullopt);
        testing::SettingsTest::TearDown();
    }

    // The page over a model of fake links, shown at a width.
    void open(int width = 700)
    {
        model = makeModel();
        view = std::make_unique<SettingsView>(*model);
        // Points the page at the temporary directory instead of the user's own cloud folder.
        // "CloudDocs" is not created here, so unless a test makes it the sync row starts out
        // disabled. The constructor has already run by now, hence the refresh() below.
        view->iCloudRoot = [this] { return cloud.filePath(QStringLiteral("CloudDocs")); };
        view->resize(width, 900);
        view->show();
        view->refresh();
        // Lets pending layout and show events run, so that positions and sizes are final when a
        // test reads them.
        QApplication::processEvents();
    }

    // Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    // A missing widget is reported with its name and comes back as null, so callers that
    // dereference the result at once depend on the widget being there.
    template <typename T> T* find(const char* name)
    {
        T* w = view->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    QString text(const char* name) { return find<QLabel>(name)->text(); }

    // Chooses an item of a pop-up picker as a user does: the activation, not a pushed index.
    static void choose(QComboBox* box, int index)
    {
        // Setting the index does not emit activated(), which Qt keeps for a choice made by the
        // user, so the signal is sent by hand. The index comes first so that a slot reading the
        // picker's current item finds the new one.
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
    }

    // Removed with its contents when the fixture object is destroyed. gtest makes a new fixture
    // for each test, so folders created in one test do not show up in another.
    QTemporaryDir cloud;
    std::unique_ptr<SettingsModel> model;
    // Declared after the model, so even without the resets in TearDown it would be destroyed
    // first.
    std::unique_ptr<SettingsView> view;
};

TEST_F(SettingsViewTest, ColumnWidthAtTwoPageWidths)
{
    open(1000);
    // The column stops growing at 640, although a page 1000 wide has room for more.
    EXPECT_EQ(view->column()->width(), 640);
    // 320 is half of 640, so this compares the middle of the column with the middle of the
    // viewport.
    EXPECT_EQ(view->column()->x() + 320, view->viewport()->width() / 2);
    view->resize(500, 900);
    QApplication::processEvents();
    // Below the limit the column takes the page width less 24 on each side: 500 - 48 = 452.
    EXPECT_EQ(view->column()->width(), 452);
    EXPECT_EQ(view->column()->x(), 24);
}

// The page ends below its footer: no empty screens to scroll through at any width.
// The page draws no background of its own: the window's shows through it, between and beside
// the sections, in a light and a dark palette.
TEST_F(SettingsViewTest, PageDrawsNoBackground)
{
    for (const char* theme : {"solarized", "qov"}) {
        for (int appearance : {1, 2}) {
            SCOPED_TRACE(std::string(theme) + " " + std::to_string(appearance));
            prefs().set("theme", theme);
            prefs().set("appearance", appearance);
            // Has to run before the background is read, since the colours come from the theme last
            // applied.
            Theme::apply();
            const QColor background = Theme::colors().background;
            model = makeModel();
            QWidget window;
            QPalette palette = window.palette();
            palette.setColor(QPalette::Window, background);
            window.setPalette(palette);
            // Makes the window fill itself with the palette colour just set, which is the colour
            // the samples below look for.
            window.setAutoFillBackground(true);
            // The page is a child of the local window and dies with it at the end of the pass,
            // before the next pass replaces the model it was built on.
            auto* page = new SettingsView(*model, &window);
            window.resize(600, 700);
            // The window has no layout, so the page has to be sized by hand.
            page->resize(window.size());
            window.show();
            QApplication::processEvents();
            const QImage shot = window.grab().toImage();
            // The left padding of the column, and the gap between the header and the first
            // section title.
            const QWidget* column = page->column();
            const QPoint corner = column->mapTo(&window, QPoint(0, 0));
            // Half the column's left offset is the middle of the padding. With the column at 24 in
            // a window 600 wide, the two samples are taken at x = 12 and x = 588.
            EXPECT_EQ(QColor(shot.pixel(corner.x() / 2, 300)), background);
            EXPECT_EQ(QColor(shot.pixel(window.width() - corner.x() / 2, 300)), background);
            const QWidget* title = page->findChild<QWidget*>(QStringLiteral("section:theme"));
            ASSERT_NE(title, nullptr);
            const QPoint above = title->mapTo(&window, QPoint(title->width() / 2, -8));
            EXPECT_EQ(QColor(shot.pixel(above)), background);
        }
    }
}

// At the window's smallest width the column takes the whole width less the padding, and every
// control of the page stays inside it: nothing runs past the right edge.
TEST_F(SettingsViewTest, EverythingFitsTheNarrowestWindow)
{
    // Label lengths differ between languages, so a row that fits in one can still be too wide in
    // another.
    for (const char* language : {"en", "de", "fr"}) {
        SCOPED_TRACE(language);
        prefs().set("language", language);
        open(320);
        // The theme tiles' check marks reach 5 past the column, into its padding.
        auto right = [&] {
            // Worked out anew on each call, because the column itself may still be moving while
            // the wait below polls.
            return view->column()->mapTo(view.get(), QPoint(view->column()->width() + 5, 0)).x();
        };
        // The layouts settle over several turns of the event loop, more on a busy machine.
        static_cast<void>(QTest::qWaitFor(
            [&] {
                // The wait's result is dropped on purpose: a timeout would only say that something
                // sticks out, while the checks after it name the widget. Hidden and zero-width
                // children are skipped, as they have no visible edge.
                const auto children = view->column()->findChildren<QWidget*>();
                return std::all_of(children.begin(), children.end(), [&](const QWidget* child) {
                    return !child->isVisibleTo(view.get()) || child->width() == 0 ||
                           child->mapTo(view.get(), QPoint(child->width(), 0)).x() <= right();
                });
            },
            5000));
        // 320 - 48 leaves a column of 272.
        EXPECT_EQ(view->column()->width(), 320 - 2 * 24);
        // A page wider than its viewport would have to be scrolled sideways.
        EXPECT_LE(view->widget()->width(), view->viewport()->width());
        for (const QWidget* child : view->column()->findChildren<QWidget*>()) {
            if (!child->isVisibleTo(view.get()) || child->width() == 0) {
                continue;
            }
            const int end = child->mapTo(view.get(), QPoint(child->width(), 0)).x();
            EXPECT_LE(end, right())
                << child->metaObject()->className() << " " << child->objectName().toStdString()
                << " "
                << (qobject_cast<const QLabel*>(child)
                        ? qobject_cast<const QLabel*>(child)->text().toStdString()
                        : std::string());
        }
    }
}

TEST_F(SettingsViewTest, PageEndsAtTheFooter)
{
    for (int width : {500, 700, 1000}) {
        SCOPED_TRACE(width);
        open(width);
        // A viewport only 300 high is shorter than the content, so the page's height comes from
        // its content and not from being stretched to fill the view.
        view->resize(width, 300);
        QApplication::processEvents();
        const QWidget* footer = find<QWidget>("footerVersion")->parentWidget();
        // The footer's lower edge in the coordinates of the scrolled page, so the scroll position
        // does not matter.
        const int bottom = footer->mapTo(view->widget(), QPoint(0, footer->height())).y();
        // Together with the next check this allows between 1 and 40 pixels of space under the
        // footer.
        EXPECT_LE(view->widget()->height(), bottom + 40);
        EXPECT_GT(view->widget()->height(), bottom);
    }
}

TEST_F(SettingsViewTest, FooterRatesStatusWithAPinnedClock)
{
    // With an empty version the footer text is the name and its trailing space, whatever version
    // the test program carries.
    QCoreApplication::setApplicationVersion(QString());
    open();
    EXPECT_EQ(text("footerStatus"),
              "Exchange rates update automatically \u00b7 not downloaded yet");
    EXPECT_FALSE(find<QWidget>("footerDot")->property("ready").toBool());
    EXPECT_EQ(text("footerVersion"), "Tamsu ");

    // Five minutes before the pinned clock, which the German and French texts below have to show.
    Rates::shared().appliedAt(1'800'000'000 - 5 * 60);
    prefs().set("language", "de");
    // The preference was written past the model, so the model has to read it again. This does not
    // count as a language change: the hook stands at 1 only after the picker is used.
    model->sync();
    EXPECT_TRUE(find<QWidget>("footerDot")->property("ready").toBool());
    EXPECT_EQ(text("footerStatus"), L10n::t("ratesAuto", "de") + " \u00b7 " +
                                        L10n::t("ratesUpdated", "de") + " vor 5 Minuten");
    // The language picker changes it at once, through the model.
    choose(find<QComboBox>("languagePicker"), find<QComboBox>("languagePicker")->findData("fr"));
    EXPECT_EQ(hooks.languageChanged, 1);
    EXPECT_EQ(text("footerStatus"), L10n::t("ratesAuto", "fr") + " \u00b7 " +
                                        L10n::t("ratesUpdated", "fr") + " il y a 5 minutes");
    EXPECT_EQ(text("section:theme"), L10n::t("theme", "fr"));

    struct Row {
        double ago;
        const char* text;
    };

    // Ages are cut down to the largest whole unit: 3 * 3600 + 5 = 10805 seconds reads as 3 hours
    // and the odd 5 seconds are dropped. 59 is the last value here still given in seconds.
    for (const Row& row : std::vector<Row>{
             {0,            "updated 0 seconds ago" },
             {59,           "updated 59 seconds ago"},
             {3 * 3600 + 5, "updated 3 hours ago"   },
             {86400 * 2,    "updated 2 days ago"    }
    }) {
        SCOPED_TRACE(row.text);
        // Only the difference of the two times counts. For two days the first argument is 1000 -
        // 172800 = -171800, and the result is still right.
        EXPECT_EQ(SettingsView::ratesStatus(1000 - row.ago, 1000, "en"), row.text);
    }
}

TEST_F(SettingsViewTest, RegionListInTwoLanguages)
{
    const QStringList en = SettingsView::regions("DE", "en");
    const QStringList de = SettingsView::regions("DE", "de");
    // Both languages list the same regions; only the order follows the translated names.
    EXPECT_EQ(en.size(), de.size());
    EXPECT_EQ(en.count("DE"), 1);
    EXPECT_LT(en.indexOf("AT"), en.indexOf("CY")); // Austria, Cyprus
    // "Ö" is U+00D6 and "Z" is U+005A, so a plain comparison puts Österreich last.
    EXPECT_GT(de.indexOf("AT"), de.indexOf("CY")); // Österreich after Zypern: code points
    EXPECT_EQ(SettingsView::regionName("FR", "de"), "Frankreich");
    // A code without a known name is shown as it stands.
    EXPECT_EQ(SettingsView::regionName("XY", "de"), "XY");

    // A current region that is not in the list is added to it once, so the picker can still show a
    // stored value it does not know.
    const QStringList unknown = SettingsView::regions("XY", "en");
    EXPECT_EQ(unknown.size(), en.size() + 1);
    EXPECT_EQ(unknown.count("XY"), 1);

    prefs().set("region", "XY");
    open();
    auto* picker = find<QComboBox>("regionPicker");
    EXPECT_EQ(picker->currentData().toString(), "XY");
    EXPECT_EQ(picker->currentText(), "XY");
    choose(picker, picker->findData("FR"));
    EXPECT_EQ(prefs().text("region"), "FR");
    // One choice gives one refresh; an echo from the picker being updated would raise the count.
    EXPECT_EQ(hooks.refresh, 1);
    EXPECT_EQ(picker->currentText(), "France");
    EXPECT_EQ(text("taxSubtitle"), "Standard rate: 20%");
}

TEST_F(SettingsViewTest, LookSectionsAgainstTheModel)
{
    open();
    auto* material = find<Controls::PillPicker>("materialPicker");
    ASSERT_NE(material->pill(0), nullptr);
    EXPECT_EQ(material->pill(2), nullptr); // no glass on Linux
    // The starting material has no transparency to adjust, so its slider is off until the frosted
    // one is chosen.
    EXPECT_FALSE(find<QWidget>("transparencySlider")->isEnabled());

    // A click assigns once: the material's own refresh and that of its transparency.
    QTest::mouseClick(material->pill(1), Qt::LeftButton);
    EXPECT_EQ(model->material(), 1);
    EXPECT_EQ(prefs().text("material"), "1");
    EXPECT_EQ(hooks.refresh, 2);
    EXPECT_EQ(material->selection(), 1);
    EXPECT_TRUE(find<QWidget>("transparencySlider")->isEnabled());
    EXPECT_EQ(text("transparencyBadge"), "45%");

    // The slider moved by the keyboard stores the frosted transparency.
    auto* slider = find<QSlider>("transparencySlider");
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Right);
    // One key press moves the slider by a thousandth: from 0.45, shown as 45%, to 0.451. The value
    // is stored under index 1, the selected material.
    EXPECT_DOUBLE_EQ(world.transparency[1], 0.451);
    EXPECT_EQ(hooks.refresh, 3);

    // The model changed elsewhere: the controls show it, nothing comes back.
    const int before = hooks.refresh;
    model->setMaterial(0);
    EXPECT_EQ(material->selection(), 0);
    EXPECT_FALSE(slider->isEnabled());
    // Exactly one refresh, from the setter. If the picker answered its own update by assigning
    // again, there would be more.
    EXPECT_EQ(hooks.refresh, before + 1);

    // Decimals stepper: a step assigns and stores; at the bound nothing happens.
    auto* stepper = find<Controls::Stepper>("decimalsStepper");
    QTest::mouseClick(stepper->minusButton(), Qt::LeftButton);
    EXPECT_EQ(model->decimals(), 3);
    EXPECT_EQ(prefs().text("decimals"), "3");
    model->setDecimals(10);
    // 10 is the upper bound, so the plus click below has nowhere to go.
    EXPECT_EQ(stepper->value(), 10);
    // Taken after setDecimals(), so that only the click is measured.
    const int changes = hooks.changed;
    QTest::mouseClick(stepper->plusButton(), Qt::LeftButton);
    EXPECT_EQ(hooks.changed, changes);

    // The preview follows the decimals, as a fresh engine shows "pi * 1000".
    model->setDecimals(2);
    // This engine is not connected to the model. It sees the two decimals because the setting is
    // process-wide, which makes it an independent reference for the preview.
    Engine engine;
    const std::u16string shown = *engine.evaluate(u"pi * 1000").front().display;
    EXPECT_EQ(shown, u"3,141.59");
    EXPECT_EQ(find<QWidget>("preview")->property("result").toString(),
              QString::fromStdU16String(shown));

    // Font size slider.
    auto* font = find<QSlider>("fontSlider");
    EXPECT_EQ(font->value(), 15);
    font->setFocus();
    QTest::keyClick(font, Qt::Key_Right);
    // One key press is one point: 15 becomes 16, in the fixture's world, the store and the badge
    // alike.
    EXPECT_EQ(world.fontSize, 16);
    EXPECT_EQ(prefs().text("fontSize"), "16");
    EXPECT_EQ(hooks.fontChanged, 1);
    EXPECT_EQ(text("fontBadge"), "16");

    // A theme tile click assigns the palette.
    QTest::mouseClick(find<QAbstractButton>("tile:nord"), Qt::LeftButton);
    EXPECT_EQ(prefs().text("theme"), "nord");
    EXPECT_EQ(world.applyTheme, 1);

    // Appearance: with a fixed palette stored the picker is dimmed and says why.
    auto* appearance = find<Controls::PillPicker>("appearancePicker");
    EXPECT_FALSE(appearance->isEnabled());
    prefs().set("theme", "qov");
    // Writing the preference directly notifies nobody, so the page has to be told to read it
    // again.
    view->refresh();
    EXPECT_TRUE(appearance->isEnabled());
    QTest::mouseClick(appearance->pill(2), Qt::LeftButton);
    EXPECT_EQ(prefs().text("appearance"), "2");
    EXPECT_EQ(appearance->selection(), 2);
}

// New titles make new pills; the highlight moves with them to the selected one.
TEST_F(SettingsViewTest, PickerHighlightsFollowALanguageChange)
{
    open();
    model->setMaterial(1);
    model->setAppearance(2);
    QApplication::processEvents();
    for (const char* language : {"de", "fr", "en"}) {
        SCOPED_TRACE(language);
        model->setLanguage(QString::fromLatin1(language));
        // New pills have no final geometry until the layout has run, and the highlight is compared
        // with it below.
        QApplication::processEvents();
        for (const auto& [name, tag] : {
                 std::pair{"materialPicker",   1},
                 {"appearancePicker", 2}
        }) {
            SCOPED_TRACE(name);
            auto* picker = find<Controls::PillPicker>(name);
            // Looked up again in each language, since a pill fetched before the change may no
            // longer exist.
            ASSERT_NE(picker->pill(tag), nullptr);
            EXPECT_TRUE(picker->pill(tag)->isVisible());
            EXPECT_EQ(picker->highlightGeometry(), picker->pill(tag)->geometry());
        }
    }
}

TEST_F(SettingsViewTest, WindowSectionAgainstTheModel)
{
    open();
    auto* onTop = find<Controls::Switch>("onTopSwitch");
    QTest::mouseClick(onTop, Qt::LeftButton);
    EXPECT_TRUE(model->onTop());
    EXPECT_EQ(hooks.onTopChanged, 1);
    model->setOnTop(false); // the menu command
    EXPECT_FALSE(onTop->isChecked());
    // The hook also fires for a change made on the model, so the click and the menu command make
    // two.
    EXPECT_EQ(hooks.onTopChanged, 2);
    onTop->setFocus();
    QTest::keyClick(onTop, Qt::Key_Space);
    EXPECT_TRUE(model->onTop());

    auto* cloudSwitch = find<Controls::Switch>("icloudSwitch");
    EXPECT_FALSE(cloudSwitch->isEnabled());
    EXPECT_EQ(text("icloudSubtitle"), L10n::t("icloudOff"));
    // The line above checks that the right text key is used, this one pins the wording itself.
    EXPECT_EQ(text("icloudSubtitle"), "Choose a folder that a sync client keeps in step");
    ASSERT_TRUE(QDir(cloud.path()).mkpath("CloudDocs"));
    // Creating the folder does not update the page by itself here; the refresh looks at the disk
    // again.
    view->refresh();
    EXPECT_TRUE(cloudSwitch->isEnabled());
    // Only "CloudDocs" exists at this point. The row names the place the sheets will have, without
    // needing "Tamsu/Sheets" to be there.
    EXPECT_EQ(text("icloudSubtitle"),
              "Sheets in " + QDir::toNativeSeparators(cloud.filePath("CloudDocs/Tamsu/Sheets")));
    QTest::mouseClick(cloudSwitch, Qt::LeftButton);
    EXPECT_EQ(hooks.icloudChanged, 1);

    auto* login = find<Controls::Switch>("loginSwitch");
    // Makes the fixture refuse the login item, so the switch has to fall back after the click has
    // turned it on.
    world.loginWorks = false;
    QTest::mouseClick(login, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(login->isChecked()); // refused: back to the real state

    auto* button = find<QAbstractButton>("cliButton");
    EXPECT_TRUE(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    // The button only asks for the installation. It stays until the model is told of the result,
    // and then the label takes its place.
    EXPECT_EQ(hooks.installCLI, 1);
    model->setCliInstalled(true);
    EXPECT_FALSE(button->isVisible());
    EXPECT_TRUE(find<QWidget>("cliInstalledLabel")->isVisible());

    auto* language = find<QComboBox>("languagePicker");
    EXPECT_EQ(language->count(), 8); // follow the system, a separator, six languages
    // Index 0 follows the system and 1 is the separator, so index 3 is the second language.
    EXPECT_EQ(language->itemText(3), "Română");
    choose(language, 0);
    EXPECT_EQ(prefs().text("language"), "");
    EXPECT_EQ(hooks.languageChanged, 1);
}

// A folder panel answered by the test.
class FolderDialogs : public Dialogs {
public:
    // Empty stands for a cancelled panel, which is how the test begins.
    std::optional<QString> folder;
    // Lets a test tell a cancelled panel from a button that never opened one.
    int asked = 0;

    // The sync row needs only the folder panel; the other dialogs answer as if the user had
    // cancelled.
    std::optional<QString> savePath(QWidget*, FileKind, const QString&) override
    {
        return std::nullopt;
    }

    QStringList openPaths(QWidget*) override { return {}; }

    std::optional<QString> folderPath(QWidget*) override
    {
        ++asked;
        return folder;
    }

    bool print(QWidget*, QPrinter&) override { return false; }

    void alert(QWidget*, const QString&, const QString&) override {}
};

TEST_F(SettingsViewTest, TheSyncFolderRowChoosesAFolderAndShowsWhereTheSheetsLive)
{
    FolderDialogs dialogs;
    // The address of a local object, withdrawn again by the null at the end of the test.
    Dialogs::setShared(&dialogs);
    QString chosen;
    open();
    // Takes the place of any handler the model came with, so the hook count is kept by hand here.
    model->syncFolderChanged = [&](const QString& folder) {
        chosen = folder;
        ++hooks.icloudChanged;
    };
    // What the sheet store makes of the choice: the folder becomes the cloud folder.
    view->iCloudRoot = [&] { return chosen.isEmpty() ? cloud.filePath("none") : chosen; };
    view->refresh();
    // Inside this loop "choose" is the button's text and hides the fixture's helper of that name.
    for (const auto& [language, choose, none] : {
             std::tuple{"en", "Choose…",     "Choose a folder that a sync client keeps in step"    },
             std::tuple{"de", "Auswählen…", "Wähle einen Ordner, den ein Sync-Programm abgleicht"},
    }) {
        SCOPED_TRACE(language);
        L10n::setPreferredLanguageForTesting(QString::fromLatin1(language));
        view->refresh();
        EXPECT_EQ(find<QAbstractButton>("syncFolderButton")->text(), QString::fromUtf8(choose));
        EXPECT_EQ(text("icloudSubtitle"), QString::fromUtf8(none));
    }
    L10n::setPreferredLanguageForTesting(QStringLiteral("en"));
    view->refresh();
    auto* cloudSwitch = find<Controls::Switch>("icloudSwitch");
    auto* button = find<QAbstractButton>("syncFolderButton");
    EXPECT_TRUE(button->isVisible());
    EXPECT_FALSE(cloudSwitch->isEnabled());
    EXPECT_FALSE(cloudSwitch->isChecked());

    // Cancelled: nothing changes.
    QTest::mouseClick(button, Qt::LeftButton);
    // Shows that the panel did open, so the unchanged values below come from cancelling it.
    EXPECT_EQ(dialogs.asked, 1);
    EXPECT_EQ(hooks.icloudChanged, 0);
    EXPECT_FALSE(model->icloud());

    ASSERT_TRUE(QDir(cloud.path()).mkpath("Nextcloud"));
    // The trailing slash is deliberate: the folder has to reach the handler and the model without
    // it.
    dialogs.folder = cloud.filePath("Nextcloud/");
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(chosen, cloud.filePath("Nextcloud"));
    EXPECT_EQ(model->syncFolder(), chosen);
    // Choosing a folder also turns syncing on, with no click on the switch.
    EXPECT_TRUE(model->icloud());
    EXPECT_TRUE(cloudSwitch->isEnabled());
    EXPECT_TRUE(cloudSwitch->isChecked());
    EXPECT_EQ(text("icloudSubtitle"),
              "Sheets in " + QDir::toNativeSeparators(cloud.filePath("Nextcloud/Tamsu/Sheets")));
    Dialogs::setShared(nullptr);
}

// A sync folder whose "Tamsu" or "Tamsu/Sheets" is a link, or another account's, is refused by
// the sheet store: the row says so, in its one line, in the interface language.
TEST_F(SettingsViewTest, TheSyncRowSaysWhenTheSyncFolderIsRefused)
{
    const QString root = cloud.filePath(QStringLiteral("CloudDocs"));
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("Tamsu")));
    ASSERT_TRUE(QDir(cloud.path()).mkpath(QStringLiteral("autostart")));
    // The first argument is the target and the second the link, so "Sheets" leads to a folder
    // outside the sync root. It has to be in place before open(), whose refresh reads the disk.
    ASSERT_TRUE(QFile::link(cloud.filePath(QStringLiteral("autostart")),
                            root + QStringLiteral("/Tamsu/Sheets")));
    open();
    const QString link = QDir::toNativeSeparators(root + QStringLiteral("/Tamsu/Sheets"));
    EXPECT_EQ(text("icloudSubtitle"),
              QString::fromUtf8("“") + link +
                  QString::fromUtf8("” is a link or another account’s folder: the sheets stay "
                                    "on this computer"));
    L10n::setPreferredLanguageForTesting(QStringLiteral("de"));
    view->refresh();
    EXPECT_TRUE(
        text("icloudSubtitle")
            .startsWith(QString::fromUtf8("„") + link + QString::fromUtf8("“ ist ein Link")));
    L10n::setPreferredLanguageForTesting(QStringLiteral("en"));

    // Taken away again, the row shows where the sheets live.
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("/Tamsu/Sheets")));
    // QFile::remove took away only the link, not its target. "Sheets" now does not exist at all,
    // which is no reason for refusal, so the normal text returns.
    view->refresh();
    EXPECT_EQ(text("icloudSubtitle"),
              "Sheets in " + QDir::toNativeSeparators(root + QStringLiteral("/Tamsu/Sheets")));
}

TEST_F(SettingsViewTest, AccountingSectionAgainstTheModel)
{
    open();
    EXPECT_EQ(text("taxSubtitle"), "Standard rate: 19%");
    auto* field = find<QLineEdit>("taxField");
    // The placeholder shows the region's rate, the one that applies while the field is empty.
    EXPECT_EQ(field->placeholderText(), "19");

    // Every keystroke assigns the whole text once; the field keeps the text and its caret.
    field->setFocus();
    QTest::keyClicks(field, "7,5");
    EXPECT_EQ(model->taxRate(), "7,5");
    // Three keystrokes, three assignments: "7", "7," and "7,5".
    EXPECT_EQ(hooks.refresh, 3);
    // The model keeps the text as typed, while the store gets it with a decimal point.
    EXPECT_EQ(prefs().text("taxRate"), "7.5");
    EXPECT_EQ(field->text(), "7,5");
    field->setCursorPosition(1);
    QTest::keyClick(field, Qt::Key_0);
    EXPECT_EQ(field->text(), "70,5");
    // The caret was after the 7, and the typed 0 moves it from 1 to 2. Had the refresh written the
    // text back into the field, it would have jumped to the end, at 4.
    EXPECT_EQ(field->cursorPosition(), 2);
    EXPECT_EQ(text("taxSubtitle"), "Standard rate: 19%"); // the override does not show here
    field->clear();
    QTest::keyClicks(field, "inf");
    // Many number parsers accept "inf", so it is tried on purpose: it has to clear the stored
    // rate, not become one.
    EXPECT_FALSE(prefs().has("taxRate"));
    EXPECT_EQ(Finance::taxOverride(), std::nullopt);

    model->setTaxRate("12");
    // A change from outside does replace the field's text, unlike the echo of the user's own
    // typing.
    EXPECT_EQ(field->text(), "12");

    auto* format = find<QComboBox>("numberFormatPicker");
    EXPECT_EQ(format->itemText(0), L10n::t("followSystem"));
    EXPECT_EQ(format->itemText(2), "1.234,56");
    choose(format, 2);
    EXPECT_EQ(prefs().text("numberFormat"), "1.234,56");
    Engine engine;
    // Four decimals are a maximum, not a fixed width, so 1234.5 gets no trailing zeros.
    EXPECT_EQ(*engine.evaluate(u"1234.5").front().display, u"1.234,5");
}

// Turning the wheel over an unfocused picker or slider scrolls the page and changes nothing.
TEST_F(SettingsViewTest, WheelOverControlsScrollsThePage)
{
    open();
    // Makes the page taller than its viewport; otherwise there would be nothing to scroll.
    view->resize(700, 300);
    QApplication::processEvents();
    for (const char* name : {"regionPicker", "fontSlider"}) {
        SCOPED_TRACE(name);
        auto* control = find<QWidget>(name);
        const int region = find<QComboBox>("regionPicker")->currentIndex();
        const int font = find<QSlider>("fontSlider")->value();
        // Read in each pass, since the first control's turn has already moved the page.
        const int scrolled = view->verticalScrollBar()->value();
        const QPointF at(control->width() / 2.0, control->height() / 2.0);
        // An angle delta of -120 is one notch of an ordinary wheel, turned downwards.
        QWheelEvent wheel(at, control->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // Goes straight to the control, which has to pass it on for the page to scroll.
        QApplication::sendEvent(control, &wheel);
        EXPECT_EQ(find<QComboBox>("regionPicker")->currentIndex(), region);
        EXPECT_EQ(find<QSlider>("fontSlider")->value(), font);
        EXPECT_EQ(model->region(), "DE");
        EXPECT_GT(view->verticalScrollBar()->value(), scrolled);
    }
}

} // namespace
} // namespace tamsu::app
