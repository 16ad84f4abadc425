// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/sheets/SheetStore.h"

#include <filesystem>
#include <optional>
#include <vector>

// Sheets written outside the sheet folder, when that folder cannot be written: the way out the
// user is offered at quit, so that edits kept only in memory reach some disk.
namespace tamsu::app::SheetRescue {

// A file name for each sheet in `folder`: its title with ".txt", a "/" in it as "-" and leading
// dots dropped, and " 2", " 3" and so on added where a file of that name is there already or
// an earlier sheet of the list took it. Nothing that exists is ever named.
std::vector<std::filesystem::path> namesIn(const std::filesystem::path& folder,
                                           const std::vector<SheetStore::Sheet>& sheets);

// Writes each sheet's text (UTF-8, readable by the user alone when the file is new) to the file
// at the same place of `files`. True when every one was written.
bool write(const std::vector<SheetStore::Sheet>& sheets,
           const std::vector<std::filesystem::path>& files);

// The folders a termination writes sheets to when the sheet folder cannot be written and no one
// is there to be asked, in the order they are tried: "Tamsu/Rescued Sheets" in $XDG_STATE_HOME
// (".local/state" in the home folder when that is unset or not absolute), then
// "Tamsu Rescued Sheets" in the home folder.
std::vector<std::filesystem::path> rescueFolders();

// Writes the sheets into the first of the rescue folders where every one of them could be
// written (made for the user alone when missing). The folder, or nothing when none would take
// them.
std::optional<std::filesystem::path> rescue(const std::vector<SheetStore::Sheet>& sheets);

} // namespace tamsu::app::SheetRescue
