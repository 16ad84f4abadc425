// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/Menu.h"

#include "app/l10n/L10n.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>
#include <QTimer>

#include <memory>

namespace tamsu::app::Menu {

namespace {

using K = Item::Kind;
using C = Command;

// The keys, chosen for Linux. Command becomes Ctrl and Option becomes Alt, except where that
// would collide with keys every Linux desktop already gives a meaning:
// - Ctrl+Backspace deletes a word in every text field, so deleting a sheet is Ctrl+Shift+Backspace;
// - Ctrl+Alt+Backspace can end the X server, so clearing the sheet is Ctrl+Shift+Delete;
// - Control+Command has no counterpart (Meta belongs to the window manager, Ctrl+Alt+T opens
//   a terminal), so those two become Ctrl+Alt+Shift with the same letter.
// "+" is a shifted key on most layouts, so Ctrl+= enlarges too (the alternate key).
// Switching sheets keeps Control+Tab, as on the Mac. Ctrl+1 to Ctrl+9 are no menu keys: the
// key monitor takes them.
constexpr Item table[] = {
    {0, K::command,      C::about,             "about",          false, false, "",                     ""      },
    {0, K::separator,    C::about,             "",               false, false, "",                     ""      },
    {0, K::command,      C::settings,          "settings",       true,  false, "Ctrl+,",               ""      },
    {0, K::command,      C::installCLI,        "cliMenu",        false, false, "",                     ""      },
    {0, K::command,      C::checkUpdates,      "checkUpdates",   false, false, "",                     ""      },
    {0, K::separator,    C::about,             "",               false, false, "",                     ""      },
    {0, K::command,      C::hide,              "hide",           false, false, "Ctrl+H",               ""      },
    {0, K::separator,    C::about,             "",               false, false, "",                     ""      },
    {0, K::command,      C::quit,              "quit",           false, false, "Ctrl+Q",               ""      },
    {1, K::command,      C::newSheet,          "newSheet",       false, false, "Ctrl+N",               ""      },
    {1, K::command,      C::togglePanel,       "sheets",         false, false, "Ctrl+L",               ""      },
    {1, K::command,      C::nextSheet,         "nextSheet",      false, false, "Ctrl+Tab",             ""      },
    {1, K::command,      C::previousSheet,     "prevSheet",      false, false, "Ctrl+Shift+Tab",       ""      },
    {1, K::separator,    C::about,             "",               false, false, "",                     ""      },
    {1, K::command,      C::importDocument,    "import",         true,  false, "Ctrl+O",               ""      },
    {1, K::command,      C::exportDocument,    "export",         true,  false, "Ctrl+S",               ""      },
    {1, K::command,      C::printDocument,     "print",          true,  false, "Ctrl+P",               ""      },
    {1, K::separator,    C::about,             "",               false, false, "",                     ""      },
    {1, K::command,      C::deleteSheet,       "deleteSheet",    true,  false, "Ctrl+Shift+Backspace", ""      },
    {2, K::command,      C::undo,              "undo",           false, false, "Ctrl+Z",               ""      },
    {2, K::command,      C::redo,              "redo",           false, false, "Ctrl+Shift+Z",         ""      },
    {2, K::separator,    C::about,             "",               false, false, "",                     ""      },
    {2, K::command,      C::cut,               "cut",            false, false, "Ctrl+X",               ""      },
    {2, K::command,      C::copy,              "copy",           false, false, "Ctrl+C",               ""      },
    {2, K::command,      C::paste,             "paste",          false, false, "Ctrl+V",               ""      },
    {2, K::command,      C::selectAll,         "selectAll",      false, false, "Ctrl+A",               ""      },
    {2, K::separator,    C::about,             "",               false, false, "",                     ""      },
    {2, K::command,      C::copyResult,        "copyResult",     false, false, "Ctrl+Shift+C",         ""      },
    {2, K::command,      C::copyAll,           "copyAll",        false, false, "Ctrl+Alt+C",           ""      },
    {2, K::command,      C::copyTotal,         "copyTotal",      false, false, "Ctrl+Alt+Shift+C",     ""      },
    {2, K::command,      C::wrapInParentheses, "parens",         false, false, "Ctrl+)",               ""      },
    {2, K::command,      C::clearAll,          "clear",          false, false, "Ctrl+Shift+Del",       ""      },
    {2, K::separator,    C::about,             "",               false, false, "",                     ""      },
    {2, K::command,      C::find,              "Find…",        false, true,  "Ctrl+F",               ""      },
    {3, K::command,      C::bigger,            "bigger",         false, false, "Ctrl++",               "Ctrl+="},
    {3, K::command,      C::smaller,           "smaller",        false, false, "Ctrl+-",               ""      },
    {3, K::command,      C::actualSize,        "actual",         false, false, "Ctrl+0",               ""      },
    {3, K::separator,    C::about,             "",               false, false, "",                     ""      },
    {3, K::themes,       C::chooseTheme,       "theme",          false, false, "",                     ""      },
    {3, K::themeCommand, C::nextTheme,         "nextTheme",      false, false, "Ctrl+Alt+Shift+T",     ""      },
    {3, K::materials,    C::chooseMaterial,    "material",       false, false, "",                     ""      },
    {3, K::appearances,  C::chooseAppearance,  "appearance",     false, false, "",                     ""      },
    {3, K::command,      C::toggleOnTop,       "onTop",          false, false, "Ctrl+Shift+T",         ""      },
    {4, K::command,      C::minimize,          "minimize",       false, false, "Ctrl+M",               ""      },
    {4, K::command,      C::close,             "close",          false, false, "Ctrl+W",               ""      },
    {5, K::command,      C::contactSupport,    "contactSupport", false, false, "",                     ""      },
    {5, K::command,      C::openWebsite,       "website",        false, false, "",                     ""      },
};

// Item::menu indexes this array, so a row with menu 5 lands under "help". The empty first entry is
// not looked up: build() gives menu 0 a fixed title.
constexpr const char* menus[] = {"", "file", "edit", "view", "window", "help"};

// The position is the tag that addChoices() gives the item, and so the value compared with the
// stored setting: "frosted" is 1, "clearGlass" is 3. effectiveMaterial() and validate() have the
// range 0 to 3 and the start of the glass kinds at 2 written into them, so a new or moved entry
// means changing both.
constexpr const char* materialKeys[] = {"solid", "frosted", "glass", "clearGlass"};
// Positions are tags here too: 0 system, 1 light, 2 dark. validate() treats any other stored
// number as 0.
constexpr const char* appearanceKeys[] = {"system", "light", "dark"};

// makeAction() writes these two dynamic properties, and revalidate() and find() read them back.
// They are the only link from a QAction to its command, so an action made without them would read
// as 0, which is Command::about with tag 0.
const char* const commandProperty = "tamsuCommand";
const char* const tagProperty = "tamsuTag";

// The ellipsis is added after the lookup, so the localised texts must not contain one themselves.
// A fixed title skips this function and carries its own, as "Find…" does.
QString title(const char* key, bool ellipsis)
{
    QString text = L10n::t(QString::fromUtf8(key));
    if (ellipsis) {
        text += u'…';
    }
    return text;
}

// The menu owns the action. The tag tells apart items that share one command, such as the palettes
// under chooseTheme; plain commands use 0.
QAction* makeAction(QMenu* menu, const QString& text, Command cmd, int tag, const Hooks& hooks)
{
    QAction* action = menu->addAction(text);
    action->setProperty(commandProperty, static_cast<int>(cmd));
    action->setProperty(tagProperty, tag);
    // Choice items get no keys here, because shortcuts() looks only at command and themeCommand
    // rows. With several keys the menu shows the first: bigger shows Ctrl++ while Ctrl+= works as
    // well.
    action->setShortcuts(shortcuts(cmd));
    // The window's keys work wherever the focus is inside it.
    action->setShortcutContext(Qt::WindowShortcut);
    // Copied because the lambda outlives the reference to hooks, which need only last for the call
    // to build().
    auto run = hooks.run;
    QObject::connect(action, &QAction::triggered, action, [run, cmd, tag] {
        // Calling an empty std::function throws, so a bar built without a run hook simply does
        // nothing on a click.
        if (run) {
            run(cmd, tag);
        }
    });
    return action;
}

// The Theme items carry a swatch, and a menu style draws an item with an icon without its check
// mark (a checked one only gets a faint frame round the icon). This style gives those items
// room for both: the check mark of the current theme, then the swatch, then the title.
class SwatchMenuStyle : public QProxyStyle {
public:
    // QProxyStyle takes ownership of the style it wraps. A fresh instance is created by name,
    // since handing over QApplication::style() itself would tie the whole application's style to
    // this one menu.
    explicit SwatchMenuStyle(QObject* owner)
        : QProxyStyle(QStyleFactory::create(QApplication::style()->name()))
    {
        // QWidget::setStyle() does not take ownership, so the style is parented to its menu and is
        // deleted with it.
        setParent(owner);
    }

    // Drawing and measuring share these two numbers: together they reserve 20 pixels beside the
    // icon. If only one side used a new value, the title and the swatch would no longer line up
    // with the item's width.
    static constexpr int checkWidth = 16;
    static constexpr int gap = 4;

    // Works in two passes: the base style draws the item without icon and check mark but with a
    // wider icon column, then the mark and the swatch are painted into that column.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        // Items without an icon, such as the separator and the next-theme command in the same
        // submenu, are left to the base style.
        if (element != CE_MenuItem || !item || item->icon.isNull()) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        // The caller's option is const, so the changes go into a copy. The base style still draws
        // background, title and shortcut from it.
        QStyleOptionMenuItem plain = *item;
        plain.icon = QIcon();
        plain.checked = false;
        plain.checkType = QStyleOptionMenuItem::NotCheckable;
        // Moves the title right to make room: an icon column of 16 becomes 16 + 16 + 4 = 36.
        plain.maxIconWidth = item->maxIconWidth + checkWidth + gap;
        QProxyStyle::drawControl(element, &plain, painter, widget);

        const bool lit = item->state & State_Selected;
        // The mark has to follow the title's colour by hand, or it would vanish on the highlight
        // and look active on a disabled item.
        const QColor ink =
            item->palette.color(item->state & State_Enabled ? QPalette::Active : QPalette::Disabled,
                                lit ? QPalette::HighlightedText : QPalette::Text);
        // For an item starting at x = 0, left is 4, the check mark runs from 7 to 17 and the
        // swatch starts at 4 + 16 + 4 = 24.
        const int left = item->rect.left() + 4;
        const int middle = item->rect.center().y();
        if (item->checked) {
            // The pen and the antialiasing hint must not leak into what is painted next with the
            // same painter.
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            const QPointF mark[] = {
                {left + 3.0,  middle + 0.5},
                {left + 6.5,  middle + 4.0},
                {left + 13.0, middle - 4.0}
            };
            painter->drawPolyline(mark, 3);
            painter->restore();
        }
        // The icon may be smaller than the space offered, so its real size is used to centre it on
        // the row.
        const QSize size = item->icon.actualSize(QSize(item->maxIconWidth, item->rect.height()));
        const QRect swatch(QPoint(left + checkWidth + gap, middle - size.height() / 2), size);
        item->icon.paint(painter, swatch, Qt::AlignCenter,
                         item->state & State_Enabled ? QIcon::Normal : QIcon::Disabled);
    }

    // Adds the width that drawControl() takes for the check mark. Without it the longest title
    // would run out of room by 20 pixels.
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (type == CT_MenuItem && item && !item->icon.isNull()) {
            s.rwidth() += checkWidth + gap;
        }
        return s;
    }
};

// Makes one checkable item for each title, with its position as the tag. The order of titles
// therefore has to match the order of the values they stand for.
void addChoices(QMenu* menu, Command cmd, const QStringList& titles, const Hooks& hooks)
{
    auto* group = new QActionGroup(menu);
    // The group does not enforce a single check mark. A click toggles the clicked item by itself,
    // and revalidate() then sets all the marks from the state when a menu next opens.
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    for (int tag = 0; tag < titles.size(); ++tag) {
        QAction* action = makeAction(menu, titles[tag], cmd, tag, hooks);
        action->setCheckable(true);
        if (cmd == C::chooseTheme && hooks.swatch) {
            action->setIcon(hooks.swatch(tag));
        }
        group->addAction(action);
    }
}

QStringList titles(std::span<const char* const> keys)
{
    QStringList list;
    for (const char* key : keys) {
        list << title(key, false);
    }
    return list;
}

// themes is carried from row to row: the K::themes row sets it and the K::themeCommand row adds to
// it. In the table a themeCommand row must therefore come after the themes row of the same
// top-level menu, or the pointer is still null.
void addRow(QMenu* menu, const Item& row, const Hooks& hooks, QMenu*& themes)
{
    switch (row.kind) {
    case K::separator: menu->addSeparator(); return;
    case K::command: {
        const QString text = row.fixed ? QString::fromUtf8(row.key) : title(row.key, row.ellipsis);
        QAction* action = makeAction(menu, text, row.cmd, 0, hooks);
        // On-top is the only plain command for which validate() returns a check mark. Another
        // toggle would need both places changed.
        action->setCheckable(row.cmd == C::toggleOnTop);
        if (row.cmd == C::quit) {
            action->setMenuRole(QAction::QuitRole);
        }
        return;
    }
    case K::themes: {
        themes = menu->addMenu(title(row.key, false));
        if (hooks.swatch) {
            // Without swatches the items have no icons, and the ordinary style already draws their
            // check marks.
            themes->setStyle(new SwatchMenuStyle(themes));
        }
        addChoices(themes, C::chooseTheme, hooks.paletteNames, hooks);
        return;
    }
    case K::themeCommand:
        themes->addSeparator();
        makeAction(themes, title(row.key, row.ellipsis), row.cmd, 0, hooks);
        return;
    case K::materials:
        addChoices(menu->addMenu(title(row.key, false)), C::chooseMaterial, titles(materialKeys),
                   hooks);
        return;
    case K::appearances:
        addChoices(menu->addMenu(title(row.key, false)), C::chooseAppearance,
                   titles(appearanceKeys), hooks);
        return;
    }
}

// Goes down into submenus and hands only real commands to f. A submenu's own action and a
// separator carry no command property, so they would pass for Command::about.
template <typename F> void forEachAction(QMenu* menu, const F& f)
{
    for (QAction* action : menu->actions()) {
        if (action->menu()) {
            forEachAction(action->menu(), f);
        } else if (!action->isSeparator()) {
            f(action);
        }
    }
}

template <typename F> void forEachAction(QMenuBar* bar, const F& f)
{
    for (QAction* top : bar->actions()) {
        if (top->menu()) {
            forEachAction(top->menu(), f);
        }
    }
}

} // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const Item> items()
{
    return table;
}

std::span<const char* const> menuKeys()
{
    return menus;
}

// Collects the keys from the table on each call. The kind is tested as well as the command because
// separators carry C::about only to fill the field, and submenu rows have no keys. For C::bigger
// the result is Ctrl++, then Ctrl+=.
QList<QKeySequence> shortcuts(Command cmd)
{
    QList<QKeySequence> keys;
    for (const Item& row : table) {
        if ((row.kind == K::command || row.kind == K::themeCommand) && row.cmd == cmd) {
            for (const char* text : {row.shortcut, row.alternate}) {
                // An empty text must not become an empty key sequence: shortcutText() takes the
                // first entry, and callers test the list for being empty.
                if (*text) {
                    // The table is written in portable form, so it has to be parsed that way
                    // whatever the key names of the user's language are.
                    keys << QKeySequence(QString::fromUtf8(text), QKeySequence::PortableText);
                }
            }
        }
    }
    return keys;
}

QString shortcutText(Command cmd, QKeySequence::SequenceFormat format)
{
    const QList<QKeySequence> keys = shortcuts(cmd);
    return keys.isEmpty() ? QString() : keys.front().toString(format);
}

// With no glass, 3 gives 1; with glass it stays 3. A stored 7 or -1 gives 0 in both cases.
int effectiveMaterial(int stored, bool glassSupported)
{
    if (stored < 0 || stored > 3) {
        return 0;
    }
    if (stored >= 2 && !glassSupported) {
        return 1;
    }
    return stored;
}

// Depends only on its arguments, so the rules can be checked without a menu. An absent check value
// means that revalidate() leaves the item's mark alone.
Validation validate(Command cmd, int tag, const State& state)
{
    switch (cmd) {
    case C::chooseAppearance: {
        const int stored =
            state.storedAppearance == 1 || state.storedAppearance == 2 ? state.storedAppearance : 0;
        // A palette with a fixed look disables all the appearance items, but the stored choice
        // keeps its check mark.
        return {!state.paletteDark.has_value(), tag == stored};
    }
    case C::chooseMaterial: {
        const bool known = tag >= 0 && tag <= 3;
        const bool enabled = known && (tag < 2 || state.glassSupported);
        // The mark goes to the material in effect, not to the stored one. With 3 stored and no
        // glass, items 2 and 3 are disabled and item 1 is checked.
        return {enabled, tag == effectiveMaterial(state.storedMaterial, state.glassSupported)};
    }
    case C::chooseTheme: return {true, tag == state.currentTheme};
    case C::toggleOnTop: return {true, state.onTop};
    case C::undo: return {state.canUndo, std::nullopt};
    case C::redo: return {state.canRedo, std::nullopt};
    default: return {true, std::nullopt};
    }
}

namespace {

// The bar's titles open with Alt and a letter, as on every Linux desktop: each title marks the
// first letter that no title before it took ("&" never stands in the texts themselves).
QString withMnemonic(const QString& text, QString& taken)
{
    // After "Tamsu" has taken t, a title "Theme" would become "T&heme" and h would be taken.
    // Letters are compared in lower case because Alt keys ignore case. A title with no free letter
    // is returned unmarked.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar letter = text[i].toLower();
        if (letter.isLetter() && !taken.contains(letter)) {
            taken.append(letter);
            QString marked = text;
            marked.insert(i, u'&');
            return marked;
        }
    }
    return text;
}

// Escape in an open menu leaves the bar holding the keyboard with its title lit, so the next
// letters the user types would pick menu titles instead of reaching the sheet. Once no menu of
// the bar is open any more, the widget that had the keys before the menu opened gets them back.
void returnKeysOnClose(QMenuBar* bar, QMenu* menu)
{
    // Shared by the two handlers of this one menu. QPointer turns null if the widget is destroyed
    // while the menu is open.
    auto before = std::make_shared<QPointer<QWidget>>();
    QObject::connect(menu, &QMenu::aboutToShow, bar, [bar, before] {
        QWidget* focus = QApplication::focusWidget();
        // When the user moves from title to title the bar or another menu may hold the focus.
        // Remembering that would send the keys back to the menus, so the earlier value stays.
        if (focus && focus != bar && !qobject_cast<QMenu*>(focus)) {
            *before = focus;
        }
    });
    QObject::connect(menu, &QMenu::aboutToHide, bar, [bar, before] {
        // After the menu has gone: moving to the next title opens another menu first.
        QTimer::singleShot(0, bar, [bar, before] {
            const QAction* active = bar->activeAction();
            // If the bar no longer has the focus, something else has taken the keys and must keep
            // them. If the lit title's menu is visible, the user has only moved on to it.
            if (!bar->hasFocus() || (active && active->menu() && active->menu()->isVisible())) {
                return;
            }
            bar->setActiveAction(nullptr);
            if (*before) {
                (*before)->setFocus(Qt::PopupFocusReason);
            } else {
                bar->clearFocus();
            }
        });
    });
}

} // namespace

// Fills the menus by scanning the whole table once for each of them, so the rows of a menu appear
// in table order. The hooks are copied where needed and may go away after the call.
QMenuBar* build(const Hooks& hooks)
{
    // The bar has no parent, so the caller has to give it an owner.
    auto* bar = new QMenuBar;
    QString taken;
    for (int m = 0; m < static_cast<int>(std::size(menus)); ++m) {
        const QString text = m == 0 ? QStringLiteral("Tamsu") : title(menus[m], false);
        QMenu* menu = bar->addMenu(withMnemonic(text, taken));
        QMenu* themes = nullptr;
        for (const Item& row : table) {
            if (row.menu == m) {
                addRow(menu, row, hooks, themes);
            }
        }
        auto state = hooks.state;
        // Opening any top-level menu updates the whole bar, which covers the submenus too.
        QObject::connect(menu, &QMenu::aboutToShow, bar, [bar, state] {
            if (state) {
                revalidate(bar, state());
            }
        });
        returnKeysOnClose(bar, menu);
    }
    // Disabled actions do not answer their keys either, so the state has to be right before a menu
    // is opened for the first time.
    if (hooks.state) {
        revalidate(bar, hooks.state());
    }
    return bar;
}

// Enabled flags and check marks keep their last values between calls. As the flags also govern the
// shortcuts, a change that should block or allow a key takes effect only after this has run.
void revalidate(QMenuBar* bar, const State& state)
{
    forEachAction(bar, [&](QAction* action) {
        const auto cmd = static_cast<Command>(action->property(commandProperty).toInt());
        const Validation v = validate(cmd, action->property(tagProperty).toInt(), state);
        action->setEnabled(v.enabled);
        if (v.checked) {
            action->setChecked(*v.checked);
        }
    });
}

// Returns null when nothing matches. The walk cannot stop early, so the test on found keeps the
// first match in menu order. For chooseTheme, tag 2 is the third palette.
QAction* find(QMenuBar* bar, Command cmd, int tag)
{
    QAction* found = nullptr;
    forEachAction(bar, [&](QAction* action) {
        if (!found && action->property(commandProperty).toInt() == static_cast<int>(cmd) &&
            action->property(tagProperty).toInt() == tag) {
            found = action;
        }
    });
    return found;
}

} // namespace tamsu::app::Menu
