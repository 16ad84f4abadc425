// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/sheets/SheetStore.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Sheets written outside the sheet folder, when that folder cannot be written: the way out the
// user is offered at quit, so that edits kept only in memory reach some disk.
namespace tamsu::app::SheetRescue {

// The longest file name in bytes that file systems take (NAME_MAX).
inline constexpr size_t maxNameBytes = 255;

// A file name for each sheet in `folder`: its title with ".txt", a "/" in it as "-" and leading
// dots dropped, cut at a character so that the name stays within maxNameBytes, and " 2", " 3"
// and so on added where a file of that name is there already or an earlier sheet of the list
// took it. Nothing that exists is ever named.
std::vector<std::filesystem::path> namesIn(const std::filesystem::path& folder,
                                           const std::vector<SheetStore::Sheet>& sheets);
// The same names, `taken` telling whether a name is in use there.
std::vector<std::string> namesFor(const std::vector<SheetStore::Sheet>& sheets,
                                  const std::function<bool(const std::string&)>& taken);

// Writes each sheet's text (UTF-8, readable by the user alone when the file is new) to the file
// at the same place of `files`. True when every one was written.
bool write(const std::vector<SheetStore::Sheet>& sheets,
           const std::vector<std::filesystem::path>& files);

// A folder a termination may write sheets to: `below` inside `anchor`, each folder of `below`
// the user's own and no link (the anchor itself may be one).
struct Place {
    std::filesystem::path anchor;
    std::filesystem::path below;

    std::filesystem::path folder() const { return anchor / below; }
};

// The places a termination writes sheets to when the sheet folder cannot be written and no one
// is there to be asked, in the order they are tried: "Tamsu/Rescued Sheets" in $XDG_STATE_HOME
// (".local/state" in the home folder when that is unset or not absolute), then
// "Tamsu Rescued Sheets" in the home folder.
std::vector<Place> rescuePlaces();
// Their folders.
std::vector<std::filesystem::path> rescueFolders();

// What a rescue wrote.
struct Outcome {
    std::vector<std::filesystem::path> files; // one per sheet written, in the order written
    std::vector<QString> ids;                 // the sheet each of them holds
    bool complete = false;                    // every sheet was written

    // The folder the first sheet went to; nothing when none was written.
    std::optional<std::filesystem::path> folder() const;
};

// Writes each sheet into the first rescue place that takes it (made for the user alone when
// missing), under its title, or under its identifier when no name of its title can be written
// there; a sheet no place takes is tried in the next one. A place whose folder is a link or
// another account's is never written.
Outcome rescue(const std::vector<SheetStore::Sheet>& sheets,
               const std::vector<Place>& places = rescuePlaces());

} // namespace tamsu::app::SheetRescue
