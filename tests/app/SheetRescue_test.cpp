// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/sheets/SheetRescue.h"
#include "platform/Files.h"
#include "support/SheetFixture.h"

#include <QStringDecoder>

#include <algorithm>
#include <gmock/gmock.h>
#include <unistd.h>

namespace tamsu::app::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class SheetRescueTest : public SheetFolders {
public:
    fs::path state() const { return fs::path(temp.path().toStdString()) / "state"; }

    std::vector<SheetRescue::Place> places() const
    {
        return {
            {state(), fs::path("Tamsu") / "Rescued Sheets"},
            {home,    "Tamsu Rescued Sheets"              },
        };
    }

    static std::vector<std::string> namesIn(const fs::path& folder)
    {
        std::vector<std::string> names;
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// UTF-8 that decodes without a fault: no character was cut.
bool wholeCharacters(const std::string& name)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder(QByteArrayView(name.data(), static_cast<qsizetype>(name.size())));
    return !decoder.hasError() && !text.contains(QChar::ReplacementCharacter);
}

// A title is cut to a name that every file system takes, before a character that would not fit
// (the grapheme a family emoji of 25 bytes is), also when a number is added to it.
TEST_F(SheetRescueTest, NamesStayWithinTheLimitOfAFileNameInBytes)
{
    const QString family =
        QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    QString emoji;
    for (int i = 0; i < 40; ++i)
        emoji += family;

    const QString cjk(40, QChar(0x4E2D)); // three bytes each in UTF-8

    const struct {
        const char* what;
        QString text;
        std::string name; // empty: cut, checked below
    } rows[] = {
        {"a short title",            u"Groceries\n1 + 2"_qs, "Groceries.txt"},
        {"40 family emoji",          emoji,                  ""             },
        {"a slash and leading dots", u"..a/b: 3"_qs,         "a-b: 3.txt"   },
        {"40 of a 3-byte character", cjk,                    ""             },
    };

    const std::vector<SheetStore::Sheet> sheets = {
        {idA, rows[0].text, 0},
        {idB, rows[1].text, 0},
        {idC, rows[2].text, 0},
        {idD, rows[3].text, 0},
        {idA, rows[1].text, 0}, // the same title again takes a number
    };
    const std::vector<std::string> names =
        SheetRescue::namesFor(sheets, [](const std::string&) { return false; });
    ASSERT_EQ(names.size(), sheets.size());
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(i < 4 ? rows[i].what : "the emoji again");
        EXPECT_LE(names[i].size(), SheetRescue::maxNameBytes);
        EXPECT_TRUE(wholeCharacters(names[i])) << names[i];
        EXPECT_TRUE(names[i].ends_with(".txt"));
        if (i < 4 && !rows[i].name.empty()) {
            EXPECT_EQ(names[i], rows[i].name);
        }
    }
    EXPECT_LT(names[1].size(), str(SheetStore::title(emoji)).size());
    EXPECT_TRUE(names[1].starts_with(str(family)));
    EXPECT_EQ((names[1].size() - 4) % str(family).size(), 0u) << "cut between two emoji";
    EXPECT_EQ(names[3], str(QString(40, QChar(0x4E2D))) + ".txt"); // 120 bytes: uncut
    EXPECT_TRUE(names[4].ends_with(" 2.txt"));
    EXPECT_LE(names[4].size(), SheetRescue::maxNameBytes);

    // Written, every one of them, into the first rescue folder.
    const SheetRescue::Outcome outcome = SheetRescue::rescue(sheets, places());
    EXPECT_TRUE(outcome.complete);
    EXPECT_EQ(outcome.ids.size(), sheets.size());
    EXPECT_EQ(outcome.folder(), state() / "Tamsu" / "Rescued Sheets");
    EXPECT_EQ(namesIn(state() / "Tamsu" / "Rescued Sheets").size(), sheets.size());
    EXPECT_EQ(fileBytes(outcome.files[1]), str(emoji));
}

// The state folder's "Tamsu" that is a link, or another account's, is not written: the sheets go
// to the home folder. With no folder that takes them, nothing is written anywhere and the
// outcome says so.
TEST_F(SheetRescueTest, AFolderThatIsALinkOrAnothersIsNeverWritten)
{
    const std::vector<SheetStore::Sheet> sheets = {
        {idA, u"a"_qs, 0},
        {idB, u"b"_qs, 0},
    };
    const fs::path elsewhere = home / ".config" / "autostart";
    fs::create_directories(elsewhere);
    fs::create_directories(state());
    fs::create_symlink(elsewhere, state() / "Tamsu");

    SheetRescue::Outcome outcome = SheetRescue::rescue(sheets, places());
    EXPECT_TRUE(outcome.complete);
    EXPECT_EQ(outcome.folder(), home / "Tamsu Rescued Sheets");
    EXPECT_THAT(namesIn(home / "Tamsu Rescued Sheets"), ElementsAre("a.txt", "b.txt"));
    EXPECT_THAT(namesIn(elsewhere), IsEmpty());

    if (::geteuid() == 0) {
        fs::remove(state() / "Tamsu");
        fs::create_directories(state() / "Tamsu");
        ::chown((state() / "Tamsu").c_str(), 4242, 4242);
        outcome = SheetRescue::rescue(sheets, places());
        EXPECT_EQ(outcome.folder(), home / "Tamsu Rescued Sheets");
        EXPECT_FALSE(fs::exists(state() / "Tamsu" / "Rescued Sheets"));
    }

    // Every folder on the way seen as another account's: nothing is written, nothing rescued.
    fs::remove_all(home / "Tamsu Rescued Sheets");
    platform::setFolderOwner(platform::folderOwner() + 4242);
    outcome = SheetRescue::rescue(sheets, places());
    platform::setFolderOwner(std::nullopt);
    EXPECT_FALSE(outcome.complete);
    EXPECT_THAT(outcome.files, IsEmpty());
    EXPECT_FALSE(outcome.folder());
    EXPECT_THAT(namesIn(home / "Tamsu Rescued Sheets"), IsEmpty());
}

} // namespace
} // namespace tamsu::app::testing
