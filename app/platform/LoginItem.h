// SPDX-License-Identifier: GPL-3.0-or-later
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

// Writes the entry (atomically) to start `program`, by default what starts the running program.
// Returns whether it is in place.
bool registerItem(const QString& program = {});

// What the entry starts for the program at `executable`: the launcher in bin/ beside an
// application installed in libexec/tamsu/ (it runs the application with its memory in huge
// pages), or the program itself; by its name alone when PATH finds that same file.
QString startedProgram(const QString& executable);

// Removes the entry; true when none is left.
bool unregisterItem();

// The entry's bytes for a program.
QByteArray desktopEntry(const QString& program);

// One argument of an Exec line: in double quotes with '"', '`', '$' and '\' escaped by a
// backslash, and '%' doubled, so the launcher hands the path over unchanged.
QString execQuoted(const QString& argument);

} // namespace tamsu::app::LoginItem
