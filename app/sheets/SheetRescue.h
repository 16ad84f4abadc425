// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/sheets/SheetStore.h"

#include <filesystem>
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

} // namespace tamsu::app::SheetRescue
