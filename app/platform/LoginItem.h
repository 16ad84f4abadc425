#pragma once

#include <QByteArray>
#include <QString>

// Opening the application at login: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/tamsu.desktop, that the desktop session starts when the user logs
// in.
namespace tamsu::app::LoginItem {

// Where the entry lives ($HOME/.config when XDG_CONFIG_HOME is unset or relative).
QString filePath();

// True when the entry exists and is neither hidden nor switched off by the desktop
// ("Hidden=true", "X-GNOME-Autostart-enabled=false").
bool isEnabled();

// Writes the entry (atomically) to start `program`, the running program by default. Returns
// whether it is in place.
bool registerItem(const QString& program = {});

// Removes the entry; true when none is left.
bool unregisterItem();

// The entry's bytes for a program.
QByteArray desktopEntry(const QString& program);

// One argument of an Exec line: in double quotes with '"', '`', '$' and '\' escaped by a
// backslash, and '%' doubled, so the launcher hands the path over unchanged.
QString execQuoted(const QString& argument);

} // namespace tamsu::app::LoginItem
