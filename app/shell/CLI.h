// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/platform/Dialogs.h"
#include "app/platform/PrivilegedRunner.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <sys/types.h>

class QWidget;

// The command-line tool in the user's path: a symbolic link "/usr/local/bin/tamsu" to the
// evaluation driver that the build or the install put in bin/, unless a package put the tool on
// the path itself. Every call looks at the file system anew; nothing is remembered.
namespace tamsu::app::CLI {

// Where the link goes, "/usr/local/bin/tamsu". Tests aim it into a temporary folder; an empty
// path restores the default.
QString linkPath();
void setLinkPath(const QString& path);

// The tool the link points to: `toolPathFor` the running program's folder. Settable the same
// way.
QString toolPath();
void setToolPath(const QString& path);

// Where the build and the install put the tool for an application in `folder`
// (".../libexec/tamsu"): "tamsu-eval" in the bin/ folder beside libexec/, or "tamsu" there
// when only that exists, as a package installs it; the first when neither does.
QString toolPathFor(const QString& folder);

// Whether `tamsu`, as found on PATH, is the tool itself (the same file, links followed), as
// when a package installed it: then there is nothing to link.
bool isOnPath();

// Tests running with root rights cannot make a folder unwritable: they say so here (nullopt
// asks the file system again).
void setFolderWritableForTesting(std::optional<bool> writable);

// The link is root's and every user runs what it points to, so only a tool that no one but
// root can change or replace may be linked: the file and every folder above it owned by root
// and writable by neither group nor others, and the same for the place a symbolic link on the
// way leads to. Returns the first path that fails, or nothing when the tool qualifies.
std::optional<QString> untrustedPart(const QString& tool);

// Tests stand in for root with their own user (nullopt restores root) and stop the walk up at
// a folder of theirs (empty restores the root folder).
void setTrustForTesting(std::optional<uid_t> owner, const QString& top = {});

// True when the link path is a symbolic link whose stored destination is the tool path,
// compared as text (a relative or moved link does not count), or when the tool `isOnPath`.
bool isInstalled();

// Puts the link in place and says whether it is there afterwards; a tool on the path already
// needs none and is left as it is. A tool that fails
// `untrustedPart` is refused before anything is touched. Only an empty place or a symbolic link
// is replaced: a file or folder of someone else's at the link path makes the install fail. Where
// the link folder is not writable, `runner` creates the folder and the link with administrator
// rights.
bool install(PrivilegedRunner& runner = PrivilegedRunner::shared());

// The administrator's command as an argument list for `runner`: the program, then its
// arguments. The paths travel as arguments of their own, never inside the script text.
QStringList privilegedCommand();

// `text` as one word for a POSIX shell: in single quotes, each single quote written as '\''.
QString shellQuoted(const QString& text);

// The command a user can paste into a terminal to make the link by hand.
QString manualCommand();

// The menu's and the settings row's command: installs, then calls `installed` on success or
// shows the failure (or why the tool was refused) with the manual command in an alert on
// `window`.
bool installCommand(QWidget* window, const std::function<void()>& installed,
                    Dialogs& dialogs = Dialogs::shared(),
                    PrivilegedRunner& runner = PrivilegedRunner::shared());

} // namespace tamsu::app::CLI
