// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/l10n/L10n.h"
#include "app/platform/Prefs.h"
#include "app/shell/Menu.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QSet>
#include <QStyleFactory>

#include <gtest/gtest.h>
#include <memory>

namespace tamsu::app {
namespace {

// What each menu must hold, written out independently of the menu's own table: the title key
// ("-" a separator, "=" a submenu, "!" a fixed title), "…" after it, and the keys.
struct Expected {
    const char* key;
    // The ellipsis is added to the translated text, so the text itself must not end in one. A
    // fixed title such as "!Find…" brings its own, and the flag has no effect there.
    bool ellipsis;
    // Portable text spells keys the same way on every platform and in every language, so one table
    // serves all the languages.
    const char* keys; // portable text, "" for none
};

// Rows are matched by position, and the counts must agree. An item added to a menu therefore needs
// a row at the same place here. Moving items in the view menu also breaks the tests below that
// reach its submenus by index.
const std::vector<std::vector<Expected>> expectedMenus = {
    {{"about", false, ""},
     {"-", false, ""},
     {"settings", true, "Ctrl+,"},
     {"cliMenu", false, ""},
     {"checkUpdates", false, ""},
     {"-", false, ""},
     {"hide", false, "Ctrl+H"},
     {"-", false, ""},
     {"quit", false, "Ctrl+Q"}},
    {{"newSheet", false, "Ctrl+N"},
     {"sheets", false, "Ctrl+L"},
     {"nextSheet", false, "Ctrl+Tab"},
     {"prevSheet", false, "Ctrl+Shift+Tab"},
     {"-", false, ""},
     {"import", true, "Ctrl+O"},
     {"export", true, "Ctrl+S"},
     {"print", true, "Ctrl+P"},
     {"-", false, ""},
     {"deleteSheet", true, "Ctrl+Shift+Backspace"}},
    {{"undo", false, "Ctrl+Z"},
     {"redo", false, "Ctrl+Shift+Z"},
     {"-", false, ""},
     {"cut", false, "Ctrl+X"},
     {"copy", false, "Ctrl+C"},
     {"paste", false, "Ctrl+V"},
     {"selectAll", false, "Ctrl+A"},
     {"-", false, ""},
     {"copyResult", false, "Ctrl+Shift+C"},
     {"copyAll", false, "Ctrl+Alt+C"},
     {"copyTotal", false, "Ctrl+Alt+Shift+C"},
     {"parens", false, "Ctrl+)"},
     {"clear", false, "Ctrl+Shift+Del"},
     {"-", false, ""},
     {"!Find…", false, "Ctrl+F"}},
    {{"bigger", false, "Ctrl++"},
     {"smaller", false, "Ctrl+-"},
     {"actual", false, "Ctrl+0"},
     {"-", false, ""},
     {"=theme", false, ""},
     {"=material", false, ""},
     {"=appearance", false, ""},
     {"onTop", false, "Ctrl+Shift+T"}},
    {{"minimize", false, "Ctrl+M"}, {"close", false, "Ctrl+W"}},
    {{"contactSupport", false, ""},       {"website", false, ""}            },
};

// Runs parallel to expectedMenus: entry m is the title of the menu whose items are in row m.
const char* const menuTitles[] = {"!Tamsu", "file", "edit", "view", "window", "help"};

// Builds the text an item should show. "!Find…" gives "Find…" in every language, "=theme" gives
// the translation of "theme", and "import" with the ellipsis flag gives its translation followed
// by "…". Separators must be handled before calling, because "-" would be looked up like any other
// key.
QString expectedTitle(const char* key, bool ellipsis, const QString& lang)
{
    if (key[0] == '!') {
        return QString::fromUtf8(key + 1);
    }
    const char* bare = key[0] == '=' ? key + 1 : key;
    return L10n::t(QString::fromUtf8(bare), lang) + (ellipsis ? QStringLiteral("…") : QString());
}

// Builds a bar with three palettes and hands its ownership to the caller. When a list is given,
// each command that runs is appended to it with its tag; with null the commands do nothing. The
// list must outlive the bar, since the hook keeps a pointer to it. The swatch and state hooks stay
// unset, so a bar has to build without them.
std::unique_ptr<QMenuBar> build(std::vector<std::pair<Command, int>>* ran = nullptr)
{
    Menu::Hooks hooks;
    hooks.run = [ran](Command cmd, int tag) {
        if (ran) {
            ran->push_back({cmd, tag});
        }
    };
    hooks.paletteNames = {QStringLiteral("Paper"), QStringLiteral("Ink"), QStringLiteral("Sea")};
    return std::unique_ptr<QMenuBar>(Menu::build(hooks));
}

class MenuTest : public ::testing::Test {
protected:
    // The language is a stored setting, so it is removed through the shared Prefs before these are
    // reset. Otherwise the next test could start in the last language tried here.
    void TearDown() override
    {
        Prefs::shared().remove("language");
        Prefs::resetShared();
    }
};

TEST_F(MenuTest, TitlesKeysAndEllipsesInEveryLanguage)
{
    for (const QString& lang : L10n::languages()) {
        SCOPED_TRACE(lang.toStdString());
        // The language must be stored before build, because the texts are compared on the new bar
        // with no retranslation in between.
        Prefs::shared().set("language", lang);
        auto bar = build();
        const QList<QAction*> tops = bar->actions();
        // The loop indexes six menus without further checks, so a wrong count has to end the test
        // here.
        ASSERT_EQ(tops.size(), 6);
        // Starts empty for each language, as letters can only clash within one bar.
        QSet<QChar> mnemonics;
        for (int m = 0; m < 6; ++m) {
            SCOPED_TRACE(menuTitles[m]);
            // A copy of the title, because the mark is removed from it further down.
            QString shown = tops[m]->text();
            // Qt marks the Alt letter with an ampersand before it, so the letter is the character
            // after this position.
            const qsizetype mark = shown.indexOf(u'&');
            ASSERT_GE(mark, 0) << "every title opens with Alt and a letter";
            EXPECT_FALSE(mnemonics.contains(shown[mark + 1].toLower())) << "a letter taken twice";
            // Case is folded because Alt with a letter is the same key for "F" and "f".
            mnemonics.insert(shown[mark + 1].toLower());
            // The ampersand may be the one difference from the translated title: "&File" has to
            // become "File". remove changes the string in place, so this step must follow the
            // reading of the letter.
            EXPECT_EQ(shown.remove(u'&'), expectedTitle(menuTitles[m], false, lang));
            const QList<QAction*> items = tops[m]->menu()->actions();
            const auto& expected = expectedMenus[static_cast<size_t>(m)];
            // A failed count stops the test before the inner loop could index past the end of the
            // menu.
            ASSERT_EQ(items.size(), static_cast<qsizetype>(expected.size()));
            for (size_t i = 0; i < expected.size(); ++i) {
                const Expected& row = expected[i];
                SCOPED_TRACE(row.key);
                QAction* item = items[static_cast<qsizetype>(i)];
                // A separator has no text or key worth comparing, so the rest of the checks is
                // skipped for it.
                if (row.key[0] == '-') {
                    EXPECT_TRUE(item->isSeparator());
                    continue;
                }
                // Drops the leading sign, as L10n knows the key without it: "=material" is looked
                // up as "material".
                const QString bare = QString::fromUtf8(
                    row.key[0] == '=' || row.key[0] == '!' ? row.key + 1 : row.key);
                if (row.key[0] != '!') {
                    // Every key has a text of its own in every language.
                    EXPECT_NE(L10n::t(bare, lang), bare);
                }
                // Compared without removing anything, so unlike the titles the items carry no
                // ampersand for an Alt letter.
                EXPECT_EQ(item->text(), expectedTitle(row.key, row.ellipsis, lang));
                // Works in both directions: a "=" row must have a submenu, and no other row may
                // have one.
                EXPECT_EQ(item->menu() != nullptr, row.key[0] == '=');
                // An item without a key has an empty sequence, which prints as "" and so matches
                // the empty string in the table.
                EXPECT_EQ(item->shortcut().toString(QKeySequence::PortableText),
                          QString::fromUtf8(row.keys));
            }
        }
    }
}

TEST_F(MenuTest, SubmenusCarryTagsAndKeepPaletteNames)
{
    Prefs::shared().set("language", "de");
    std::vector<std::pair<Command, int>> ran;
    auto bar = build(&ran);
    // Index 3 is the view menu. Its items 4, 5 and 6 are the theme, material and appearance
    // submenus, after three zoom items and a separator.
    QMenu* view = bar->actions()[3]->menu();
    QMenu* themes = view->actions()[4]->menu();
    QMenu* materials = view->actions()[5]->menu();
    QMenu* appearances = view->actions()[6]->menu();
    const QList<QAction*> themeItems = themes->actions();
    // Three palettes, a separator and the command for the next theme make five.
    ASSERT_EQ(themeItems.size(), 5);
    // Palette names appear just as the hook gave them, even with German chosen, while the command
    // under them is translated.
    EXPECT_EQ(themeItems[0]->text(), "Paper");
    EXPECT_EQ(themeItems[2]->text(), "Sea");
    EXPECT_TRUE(themeItems[3]->isSeparator());
    EXPECT_EQ(themeItems[4]->text(), L10n::t("nextTheme", "de"));
    EXPECT_EQ(themeItems[4]->shortcut().toString(QKeySequence::PortableText), "Ctrl+Alt+Shift+T");
    // The order matters, because an item's position is also the tag it sends: clear glass at index
    // 3 must send 3.
    const char* materialKeys[] = {"solid", "frosted", "glass", "clearGlass"};
    ASSERT_EQ(materials->actions().size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(materials->actions()[i]->text(), L10n::t(materialKeys[i], "de"));
    }
    const char* appearanceKeys[] = {"system", "light", "dark"};
    ASSERT_EQ(appearances->actions().size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(appearances->actions()[i]->text(), L10n::t(appearanceKeys[i], "de"));
    }
    // A disabled QAction ignores trigger(), so clear glass must still be enabled here. That holds
    // on this bar, which was built without a state; revalidate would disable the item.
    themeItems[2]->trigger();
    materials->actions()[3]->trigger();
    appearances->actions()[1]->trigger();
    themeItems[4]->trigger();
    // Choices send their position as the tag, while the command for the next theme sends 0.
    // Comparing the whole list also catches a command that runs twice or out of order.
    const std::vector<std::pair<Command, int>> expected = {
        {Command::chooseTheme,      2},
        {Command::chooseMaterial,   3},
        {Command::chooseAppearance, 1},
        {Command::nextTheme,        0}
    };
    EXPECT_EQ(ran, expected);
}

// The current theme's item shows a check mark beside its swatch, as the other choices do, and
// the mark moves with the theme.
TEST_F(MenuTest, CurrentThemeCarriesACheckMarkBesideItsSwatch)
{
    // The test measures pixels, so the style is fixed to one that draws the mark and the icon the
    // same way on every platform. The application takes ownership of the style and keeps it after
    // this test.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    int current = 1;
    Menu::Hooks hooks;
    hooks.paletteNames = {QStringLiteral("Paper"), QStringLiteral("Ink"), QStringLiteral("Sea")};
    // Every palette gets the same blue, which is easy to tell from a dark check mark. The full
    // swatch has 16 * 12 = 192 pixels.
    hooks.swatch = [](int) {
        QPixmap swatch(16, 12);
        swatch.fill(Qt::blue);
        return QIcon(swatch);
    };
    // current is captured by reference, so each call reports the value it has at that moment. The
    // second round relies on this.
    hooks.state = [&current] {
        Menu::State state;
        state.currentTheme = current;
        return state;
    };
    std::unique_ptr<QMenuBar> bar(Menu::build(hooks));
    QMenu* themes = bar->actions()[3]->menu()->actions()[4]->menu();
    // popup returns at once, where exec would block until the menu closed. The menu must be laid
    // out before rows can be located in its picture.
    themes->popup(QPoint(0, 0));
    QApplication::processEvents();

    // Ink pixels (dark, not the blue swatch) left of the swatch, and swatch pixels after them.
    auto marks = [&](int tag) {
        const QImage image = themes->grab().toImage();
        const QRect row = themes->actionGeometry(themes->actions()[tag]);
        int ink = 0;
        int blue = 0;
        for (int y = row.top(); y <= row.bottom(); ++y) {
            for (int x = row.left(); x < row.left() + 48; ++x) {
                const QColor c = image.pixelColor(x, y);
                // Blue is tested before ink. A slightly darker blue such as (0, 0, 210) has a
                // lightness of 105, so in the first 20 columns it would otherwise pass for ink.
                if (c.blue() > 200 && c.red() < 60 && c.green() < 60) {
                    ++blue;
                } else if (x < row.left() + 20 && c.lightness() < 120) {
                    ++ink;
                }
            }
        }
        // A few stray dark pixels do not count as a mark. For the swatch, just over half of its
        // 192 pixels is enough.
        return std::pair{ink > 4, blue > 100};
    };
    // The first round has Ink current and the second has Sea, so a mark that stays behind on the
    // old row fails as well as one that never appears.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(current);
        for (int tag = 0; tag < 3; ++tag) {
            SCOPED_TRACE(tag);
            // Checks the action's state apart from the picture, so a failure shows whether the
            // state or the drawing is wrong.
            EXPECT_EQ(themes->actions()[tag]->isChecked(), tag == current);
            const auto [check, swatch] = marks(tag);
            EXPECT_EQ(check, tag == current);
            // Expected on the current row too: the mark has to stand next to the swatch, not take
            // its place.
            EXPECT_TRUE(swatch);
        }
        // The order matters: the new theme is set first, the state hook then reports it, and
        // revalidate moves the check to its item. The repaint comes last. After the second round
        // this repeats values already set.
        current = 2;
        Menu::revalidate(bar.get(), hooks.state());
        themes->update();
        QApplication::processEvents();
    }
}

TEST_F(MenuTest, ValidationTable)
{
    struct Row {
        const char* name;
        Command cmd;
        int tag;
        // The whole input besides command and tag. No bar is built in this test, so a row
        // describes everything the answer depends on.
        Menu::State state;
        bool enabled;
        // Empty means the command has no mark at all, which is different from false, an unchecked
        // choice.
        std::optional<bool> checked;
    };

    // An empty dark value means the palette does not fix light or dark, so the appearance can be
    // chosen. True or false both fix it and disable the choice.
    auto state = [](int appearance, std::optional<bool> dark, int material, int theme, bool onTop) {
        Menu::State s;
        s.storedAppearance = appearance;
        s.paletteDark = dark;
        s.storedMaterial = material;
        s.currentTheme = theme;
        s.onTop = onTop;
        return s;
    };
    // Sets the two undo flags and leaves the other fields at their defaults, which the undo and
    // redo rows do not depend on.
    auto history = [](bool undo, bool redo) {
        Menu::State s;
        s.canUndo = undo;
        s.canRedo = redo;
        return s;
    };
    // Stored numbers outside the known range fall back to the first choice: appearance 7 marks
    // system, and materials 7 and -1 count as solid. A stored glass, 2, puts the mark on frosted,
    // tag 1, while the glass item itself is both disabled and unmarked. A palette that fixes the
    // appearance disables those items but keeps the mark on the stored one, so enabled and checked
    // must be worked out separately.
    const Row rows[] = {
        {"stored appearance checked", Command::chooseAppearance,                     2,                                                                    state(2,{}, 0, 0, false), true,
         true},
        {"other appearance unchecked",                       Command::chooseAppearance,                                                                       1,                                                                                                                                           state(2,{},0,0,false),
         true, false},
        {"unknown appearance is system",                          Command::chooseAppearance,                                                                      0,                                                                                                                                    state(7,{},0,0,false),
         true, true},
        {"fixed palette disables, keeps mark",                          Command::chooseAppearance,1,
         state(1,true,0,0,false), false, true},
        {"fixed light palette disables",                           Command::chooseAppearance,                                     0,                                                       state(0,false,0,                                                                                                                                   0,                                                                                                                                                                                                                                                                   false),
         false, true},
        {"solid stored",                     Command::chooseMaterial,                                                             0,                                                                                                                             state(0,{},0,0,false), true, true},
        {"glass stored shows frosted",                      Command::chooseMaterial,                                                                  1,                                                                                                                                     state(0,                                                                    {},2,0,false), true,
         true},
        {"glass item disabled",Command::chooseMaterial,2,state(0,{},2,                                                                                    0,                                                                                                                                                                                                                            false), false,
         false},
        {"clear glass item disabled",                       Command::chooseMaterial,                                                                    3,                                                                                                             state(0,{},3,0,false), false,
         false},
        {"material 7 shows solid",                          Command::chooseMaterial,                                                                 0,                                                                                                                                 state(0,{},7,0,false), true,
         true},
        {"negative material shows solid",                    Command::chooseMaterial,                                                               1,                                                                                                                                                                                                                                  state(0,                                                                                                                                                                                                                               {},                                                                                                                                                                                                                                                                                                                         -1,                                                                                                                                                                                                                                  0,false),
         true, false},
        {"unknown material tag disabled", Command::chooseMaterial, 4, state(0,{},0,                                              0,                                                                                                                                                                                                                                                                                                                                                                                                                        false),
         false, false},
        {"current theme checked",                      Command::chooseTheme,                                                                      3,                                                                                                                                          state(0,{},0,3,false), true, true},
        {"other theme unchecked",                          Command::chooseTheme,                                                                      2,                                                                                                                                    state(0,{},0,3,false), true, false},
        {"on top checked",                          Command::toggleOnTop,  0,state(0,{},0,0,true), true, true},
        {"not on top",                           Command::toggleOnTop,                                          0,                                                                                       state(0,{},0,                                                                                                                                                                                                   0,                                                                                                                                                                                                                                                                                                                                                                                      false), true, false},
        {"other commands enabled, no mark",                     Command::newSheet,                                                                      0,                                                                                                                                     state(0,true,9,0,true), true,
         std::nullopt},
        {"nothing to undo",                         Command::undo,                                                                     0,                                                                                                                                        history(false,                true),                                                                                                                                                                          false,                                                                                                                                                                                                                                                                                                                                                                                                   std::nullopt                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                     },
        {"something to undo",Command::undo,0,history(true,false),true,std::nullopt              },
        {"nothing to redo",                      Command::redo,                                                                   0,                                                                                                                        history(true,false),false,   std::nullopt                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                               },
        {"something to redo",                          Command::redo,                                                                  0,                                                                                                                                  history(false,true),true,                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                 std::nullopt                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                                           },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Menu::Validation v = Menu::validate(row.cmd, row.tag, row.state);
        // Compared apart from the mark, because several rows expect a disabled item that is still
        // checked.
        EXPECT_EQ(v.enabled, row.enabled);
        EXPECT_EQ(v.checked, row.checked);
    }
}

TEST_F(MenuTest, RevalidateSetsMarksOnTheBar)
{
    auto bar = build();
    Menu::State state;
    // Clear glass is stored but shown as frosted, so the mark is expected on tag 1 and item 3 must
    // be disabled.
    state.storedMaterial = 3;
    state.paletteDark = false;
    state.currentTheme = 1;
    // Takes the state as an argument, so it works on this bar although no state hook was given.
    Menu::revalidate(bar.get(), state);
    // One command serves a whole group of choices, so find needs the tag to pick the item. The
    // on-top item further down is found without one.
    EXPECT_TRUE(Menu::find(bar.get(), Command::chooseMaterial, 1)->isChecked());
    EXPECT_FALSE(Menu::find(bar.get(), Command::chooseMaterial, 3)->isEnabled());
    EXPECT_FALSE(Menu::find(bar.get(), Command::chooseAppearance, 0)->isEnabled());
    // Disabled and checked at once: the light palette blocks the choice, yet the stored
    // appearance, by default 0 for system, keeps its mark.
    EXPECT_TRUE(Menu::find(bar.get(), Command::chooseAppearance, 0)->isChecked());
    EXPECT_TRUE(Menu::find(bar.get(), Command::chooseTheme, 1)->isChecked());
    // The old choice has to be unmarked as well, not just the new one marked.
    EXPECT_FALSE(Menu::find(bar.get(), Command::chooseTheme, 0)->isChecked());
    EXPECT_FALSE(Menu::find(bar.get(), Command::toggleOnTop)->isChecked());
}

// The chosen keys take nothing from a text field or from the desktop.
TEST_F(MenuTest, KeysAvoidTextFieldAndDesktopKeys)
{
    // Editing keys the menu must leave alone. Undo, redo, cut, copy, paste and select all are
    // absent because the menu offers those itself.
    const QKeySequence::StandardKey editingKeys[] = {
        QKeySequence::DeleteStartOfWord,
        QKeySequence::DeleteEndOfWord,
        QKeySequence::DeleteEndOfLine,
        QKeySequence::DeleteCompleteLine,
        QKeySequence::MoveToNextWord,
        QKeySequence::MoveToPreviousWord,
        QKeySequence::SelectNextWord,
        QKeySequence::SelectPreviousWord,
        QKeySequence::MoveToStartOfDocument,
        QKeySequence::MoveToEndOfDocument,
        QKeySequence::Backspace,
        QKeySequence::InsertLineSeparator,
    };
    // Compared as exact strings with portable text, so an entry must be spelt as Qt writes it,
    // with "Del" for Delete and Ctrl before Alt. An entry written another way would never match.
    const QStringList desktopKeys = {"Ctrl+Alt+Backspace", "Ctrl+Alt+Del", "Ctrl+Alt+T",
                                     "Ctrl+Alt+L",         "Alt+Tab",      "Alt+F4",
                                     "Alt+Space"};
    QList<QKeySequence> ours;
    // Walks the menu's own table and not expectedMenus, so a command added there is checked here
    // without a change to this test. Rows of other kinds are passed over.
    for (const Menu::Item& row : Menu::items()) {
        if (row.kind == Menu::Item::command || row.kind == Menu::Item::themeCommand) {
            ours << Menu::shortcuts(row.cmd);
        }
    }
    for (const QKeySequence& key : ours) {
        SCOPED_TRACE(key.toString().toStdString());
        for (auto standard : editingKeys) {
            // One standard action can have several keys, and which ones depends on the platform.
            // The list is therefore asked for when the test runs.
            EXPECT_FALSE(QKeySequence::keyBindings(standard).contains(key));
        }
        // Just the full combination is refused: Ctrl+Alt+T is taken, but Ctrl+Alt+Shift+T, the key
        // for the next theme, passes.
        EXPECT_FALSE(desktopKeys.contains(key.toString(QKeySequence::PortableText)));
        // Looks at the modifiers of the first key press. Outside macOS, Meta is the Super or
        // Windows key, which desktops use for their own shortcuts.
        EXPECT_FALSE(key[0].keyboardModifiers() & Qt::MetaModifier);
        // One command per key.
        EXPECT_EQ(ours.count(key), 1);
    }
    // Ctrl+1 to Ctrl+9 belong to the key monitor.
    for (int d = 1; d <= 9; ++d) {
        // Qt numbers the digit keys in sequence, so Key_0 + 3 is Key_3. The loop starts at 1
        // because the menu itself uses Ctrl+0 for the actual size.
        EXPECT_FALSE(ours.contains(QKeySequence(Qt::CTRL | (Qt::Key_0 + d))));
    }
}

} // namespace
} // namespace tamsu::app
