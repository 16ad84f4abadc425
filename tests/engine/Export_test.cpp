// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Export.h"
#include "platform/Unicode.h"

#include <gtest/gtest.h>

namespace tamsu {
namespace {

// Checks that exportTable turns a sheet's text and its per-line outputs into separated rows, by
// comparing the whole returned string. withCopy makes an output with nothing set but its copy
// value. Outputs pair with text lines purely by position, so a line without a result still needs a
// nullopt entry to keep later values on their own lines.
LineOutput withCopy(std::optional<std::u16string> copy)
{
    LineOutput out;
    out.copy = std::move(copy);
    return out;
}

// A nullopt in copies gives an empty second field, while a nullopt total leaves out the Total row
// altogether.
struct Row {
    const char16_t* text;
    std::vector<std::optional<std::u16string>> copies;
    char16_t separator;
    std::optional<std::u16string> total;
    const char16_t* expected;
};

TEST(ExportTable, RowsQuotingAndTotal)
{
    // In the first row the blank middle line uses up the second output but writes no row, so 300
    // still lands beside Food. Quoting depends on the separator: 1,200.50 is quoted under a comma
    // and bare under a semicolon. A tab inside a line becomes a space, so it can't split a field
    // under a tab separator.
    const Row rows[] = {
        {u"Rent: 1200\n\nFood: 300",
         {u"1200", std::nullopt, u"300"},
         u',',                                                  u"1500",
         u"Rent: 1200,1200\nFood: 300,300\nTotal,1500\n"                                              },
        {u"Pay",                     {u"1,200.50"},      u',',  std::nullopt, u"Pay,\"1,200.50\"\n"   },
        {u"Pay",                     {u"1,200.50"},      u';',  std::nullopt, u"Pay;1,200.50\n"       },
        {u"say \"hi\"",              {std::nullopt},     u',',  std::nullopt, u"\"say \"\"hi\"\"\",\n"},
        {u"a\tb, \"c\"",             {u"x,y"},           u'\t', std::nullopt, u"a b, \"c\"\tx,y\n"    },
        {u"  \t lead \t ",           {u"1"},             u',',  std::nullopt, u"lead,1\n"             },
        {u"   ",                     {std::nullopt},     u',',  std::nullopt, u"\n"                   },
        {u"",                        {std::nullopt},     u',',  std::nullopt, u"\n"                   },
        {u"",                        {std::nullopt},     u',',  u"7",         u"Total,7\n"            },
 // A carriage return stays in its line and does not cause quoting.
        {u"a\r\nb",                  {u"1", u"2"},       u',',  std::nullopt, u"a\r,1\nb,2\n"         },
 // A semicolon is not special under a comma separator.
        {u"a;b",                     {u"1"},             u',',  std::nullopt, u"a;b,1\n"              },
 // Lines beyond the outputs, and outputs beyond the lines, are ignored.
        {u"a\nb\nc",                 {u"1"},             u',',  std::nullopt, u"a,1\n"                },
        {u"a",                       {u"1", u"2", u"3"}, u',',  std::nullopt, u"a,1\n"                },
 // Header, comment and label-only lines give rows with an empty second field.
        {u"# Head\n// note",
         {std::nullopt, std::nullopt},
         u',',                                                  std::nullopt,
         u"# Head,\n// note,\n"                                                                       },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(platform::toUtf8(row.text));
        std::vector<LineOutput> outputs;
        for (const auto& copy : row.copies)
            outputs.push_back(withCopy(copy));
        EXPECT_EQ(exportTable(row.text, outputs, row.separator, row.total), row.expected);
    }
}

// Line feeds in the sheet text already split it into rows, so one inside a field can come only
// from a copy value. Unquoted, it would end the row early.
TEST(ExportTable, QuotesLineFeedsInsideFields)
{
    std::vector<LineOutput> outputs{withCopy(u"two\nlines")};
    EXPECT_EQ(exportTable(u"a", outputs, u',', std::nullopt), u"a,\"two\nlines\"\n");
}

} // namespace
} // namespace tamsu
